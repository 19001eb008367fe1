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
    top,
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
    // The steady scroll's rate, 10 words a minute slower or faster: "[" and "]".
    rateDown,
    rateUp,
};

// The prompter's key map. Keys act without modifiers, except Ctrl+D; Shift is accepted only
// on the font, skin and rate keys, whose characters need it on some layouts ("+" on most).
PrompterKey prompterKeyFor(int key, Qt::KeyboardModifiers modifiers);
PrompterKey prompterKeyFor(const QKeyEvent& event);

// The skin index of a skin key, or −1.
int skinIndexOf(PrompterKey key);
