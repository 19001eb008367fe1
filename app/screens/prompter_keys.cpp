/*
 * Turns a key press into a PrompterAction without touching any prompter state. Ctrl chords are
 * settled first, then the keys known by their character, for which Shift is ignored, and last the
 * plain keys, which count only with no modifier held. A key that fits none of these gives
 * PrompterAction::none.
 */
#include "prompter_keys.h"

#include <QKeyEvent>

namespace {

// The keys named by the character they type. Some layouts need Shift for these characters
// ("+" on most, "=" and the digits on some), so there Shift is part of typing the key.
PrompterAction characterKey(int key, bool keypad) {
    switch (key) {
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return PrompterAction::fontUp;
    case Qt::Key_Minus:
        return PrompterAction::fontDown;
    case Qt::Key_BracketLeft:
        return PrompterAction::rateDown;
    case Qt::Key_BracketRight:
        return PrompterAction::rateUp;
    default:
        break;
    }
    // The digits 1 to 6 become skin indexes 0 to 5, so 3 gives skinAction(2). Digits on the keypad
    // are left out and end as none.
    if (!keypad && key >= Qt::Key_1 && key <= Qt::Key_6)
        return skinAction(key - Qt::Key_1);
    return PrompterAction::none;
}

PrompterAction plainKey(int key) {
    switch (key) {
    case Qt::Key_Space:
        return PrompterAction::togglePlay;
    case Qt::Key_Right:
        return PrompterAction::sentenceForward;
    case Qt::Key_Down:
        return PrompterAction::lineDown;
    case Qt::Key_Left:
        return PrompterAction::sentenceBack;
    case Qt::Key_Up:
        return PrompterAction::lineUp;
    case Qt::Key_PageDown:
        return PrompterAction::pageDown;
    case Qt::Key_PageUp:
        return PrompterAction::pageUp;
    case Qt::Key_Home:
        return PrompterAction::top;
    case Qt::Key_M:
        return PrompterAction::mirror;
    case Qt::Key_Escape:
        return PrompterAction::exit;
    default:
        return PrompterAction::none;
    }
}

} // namespace

PrompterAction prompterKeyFor(int key, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers & Qt::KeypadModifier;
    // Qt flags keypad keys with KeypadModifier. Left in, it would make every comparison with
    // NoModifier below fail, and keypad plus and minus would do nothing.
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    if (held == Qt::ControlModifier)
        return key == Qt::Key_D ? PrompterAction::diagnostics : PrompterAction::none;
    // Shift with "+" gives fontUp, while Alt with "+" gives none.
    if (const PrompterAction character = characterKey(key, keypad); character != PrompterAction::none)
        return (held & ~Qt::ShiftModifier) == Qt::NoModifier ? character : PrompterAction::none;
    return held == Qt::NoModifier ? plainKey(key) : PrompterAction::none;
}

PrompterAction prompterKeyFor(const QKeyEvent& event) {
    return prompterKeyFor(event.key(), event.modifiers());
}
