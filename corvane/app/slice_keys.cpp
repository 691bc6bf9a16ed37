/*
 * Maps a Qt key code to a slice step, and any other key to nullopt.
 */
#include "corvane/app/slice_keys.h"

#include <Qt>

namespace corvane {

std::optional<SliceStep> SliceStepOfKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Up:
        case Qt::Key_Left:
            return SliceStep::Previous;
        case Qt::Key_Down:
        case Qt::Key_Right:
            return SliceStep::Next;
        case Qt::Key_PageUp:
            return SliceStep::PageBack;
        case Qt::Key_PageDown:
            return SliceStep::PageForward;
        case Qt::Key_Home:
            return SliceStep::First;
        case Qt::Key_End:
            return SliceStep::Last;
        default:
            // Modifiers are not seen here; callers decide whether a modified key counts.
            return std::nullopt;
    }
}

}  // namespace corvane
