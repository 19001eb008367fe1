#pragma once

// What the prompter does: every input (a key, a control-bar button, a voice command, the
// phone remote) comes to the prompter as one of these.
enum class PrompterAction {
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

// The skin index of a skin action, or −1.
int skinIndexOf(PrompterAction action);
// The action that chooses the skin of that index (0 … 5).
PrompterAction skinAction(int index);
