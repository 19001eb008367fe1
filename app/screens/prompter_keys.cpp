#include "prompter_keys.h"

#include <QKeyEvent>

namespace {

// The keys named by the character they type. Some layouts need Shift for these characters
// ("+" on most, "=" and the digits on some), so there Shift is part of typing the key.
PrompterKey characterKey(int key, bool keypad) {
    switch (key) {
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return PrompterKey::fontUp;
    case Qt::Key_Minus:
        return PrompterKey::fontDown;
    case Qt::Key_BracketLeft:
        return PrompterKey::rateDown;
    case Qt::Key_BracketRight:
        return PrompterKey::rateUp;
    default:
        break;
    }
    if (!keypad && key >= Qt::Key_1 && key <= Qt::Key_6)
        return static_cast<PrompterKey>(static_cast<int>(PrompterKey::skin0) + (key - Qt::Key_1));
    return PrompterKey::none;
}

PrompterKey plainKey(int key) {
    switch (key) {
    case Qt::Key_Space:
        return PrompterKey::togglePlay;
    case Qt::Key_Right:
        return PrompterKey::sentenceForward;
    case Qt::Key_Down:
        return PrompterKey::lineDown;
    case Qt::Key_Left:
        return PrompterKey::sentenceBack;
    case Qt::Key_Up:
        return PrompterKey::lineUp;
    case Qt::Key_PageDown:
        return PrompterKey::pageDown;
    case Qt::Key_PageUp:
        return PrompterKey::pageUp;
    case Qt::Key_Home:
        return PrompterKey::top;
    case Qt::Key_M:
        return PrompterKey::mirror;
    case Qt::Key_Escape:
        return PrompterKey::exit;
    default:
        return PrompterKey::none;
    }
}

} // namespace

PrompterKey prompterKeyFor(int key, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers & Qt::KeypadModifier;
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    if (held == Qt::ControlModifier)
        return key == Qt::Key_D ? PrompterKey::diagnostics : PrompterKey::none;
    if (const PrompterKey character = characterKey(key, keypad); character != PrompterKey::none)
        return (held & ~Qt::ShiftModifier) == Qt::NoModifier ? character : PrompterKey::none;
    return held == Qt::NoModifier ? plainKey(key) : PrompterKey::none;
}

PrompterKey prompterKeyFor(const QKeyEvent& event) {
    return prompterKeyFor(event.key(), event.modifiers());
}

int skinIndexOf(PrompterKey key) {
    const int index = static_cast<int>(key) - static_cast<int>(PrompterKey::skin0);
    return index >= 0 && index < 6 ? index : -1;
}
