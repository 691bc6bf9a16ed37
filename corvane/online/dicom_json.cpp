/*
 * Parses QIDO-RS DICOM JSON answers with Qt. ForEachObject checks that the body is an array of
 * objects and hands each object to a parser. TextsOf turns an object into the AnswerText lookup
 * that StudyRowOf and SeriesRowOf read. Text flattens one element's values into a string.
 */
#include "corvane/online/dicom_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdio>
#include <functional>

namespace corvane::online {
namespace {

// tag ("0020000D") of object as text: several values joined with "\",
// person names by their alphabetic form, numbers written out.
std::string Text(const QJsonObject& object, const char* tag) {
    const QJsonArray values = object.value(tag).toObject().value("Value").toArray();
    QStringList parts;
    for (const QJsonValue& value : values) {
        if (value.isString()) {
            parts << value.toString();
        } else if (value.isDouble()) {
            // 17 significant digits keep a double's exact value in its text.
            parts << QString::number(value.toDouble(), 'g', 17);
        } else if (value.isObject()) {
            parts << value.toObject().value("Alphabetic").toString();
        }
    }
    // A missing tag or an empty Value gives an empty string.
    return parts.join('\\').trimmed().toStdString();
}

// An object's element as AnswerText reads it.
AnswerText TextsOf(const QJsonObject& object) {
    // The callable holds a reference to object, so it must be used while object lives, as the
    // parsers below do.
    return [&object](tags::Tag tag) {
        char key[9];
        // For example, group 0x0020 and element 0x000D give the key "0020000D".
        std::snprintf(key, sizeof key, "%04X%04X", unsigned(tag.group), unsigned(tag.element));
        return Text(object, key);
    };
}

bool ForEachObject(const std::string& body, const std::function<void(const QJsonObject&)>& take) {
    // A body of only whitespace counts as an empty list.
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(body.data(), qsizetype(body.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return false;
    const QJsonArray list = document.array();
    // Every item is checked before any is taken, so a bad answer adds no rows.
    for (const QJsonValue& item : list) {
        if (!item.isObject()) return false;
    }
    for (const QJsonValue& item : list) take(item.toObject());
    return true;
}

}  // namespace

bool ParseStudies(const std::string& body, std::vector<StudyRow>& rows) {
    return ForEachObject(body, [&](const QJsonObject& o) {
        StudyRow row = StudyRowOf(TextsOf(o));
        if (!row.studyUid.empty()) rows.push_back(std::move(row));
    });
}

bool ParseSeries(const std::string& body, std::vector<SeriesRow>& rows) {
    return ForEachObject(body, [&](const QJsonObject& o) {
        SeriesRow row = SeriesRowOf(TextsOf(o));
        if (!row.seriesUid.empty()) rows.push_back(std::move(row));
    });
}

bool ParseInstances(const std::string& body, std::vector<std::string>& sopUids) {
    return ForEachObject(body, [&](const QJsonObject& o) {
        std::string sop = Text(o, "00080018");
        if (!sop.empty()) sopUids.push_back(std::move(sop));
    });
}

}  // namespace corvane::online
