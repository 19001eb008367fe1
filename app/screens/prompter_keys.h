#pragma once

#include <qnamespace.h>

class QKeyEvent;

// What a key press does on the prompting screen.
enum class PrompterKey {
    none,
    togglePlay,
    sentenceForward,
    lineDown,
    sentenceBack,
    lineUp,
    pageDown,
    pageUp,
    fontUp,
    fontDown,
    mirror,
    diagnostics,
    exit,
    skin0,
    skin1,
    skin2,
    skin3,
    skin4,
    skin5,
};

// The prompter's key map. Shift is ignored (it is how "+" is typed on most layouts);
// with Ctrl, Alt or Meta held only Ctrl+D means anything.
PrompterKey prompterKeyFor(int key, Qt::KeyboardModifiers modifiers);
PrompterKey prompterKeyFor(const QKeyEvent& event);

// The skin index of a skin key, or −1.
int skinIndexOf(PrompterKey key);
