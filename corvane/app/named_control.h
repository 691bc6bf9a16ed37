#pragma once

#include <QString>
#include <string>

namespace corvane {

// control, named by its numeric id so that tests find it.
template <class Control>
Control* Named(Control* control, int id) {
    control->setObjectName(QString::number(id));
    return control;
}

inline QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace corvane
