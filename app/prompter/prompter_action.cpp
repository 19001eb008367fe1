/*
 * Converts between skin actions and indexes by arithmetic on the enum, so skin0 to skin5 must stay
 * consecutive and in the table's order.
 */
#include "prompter_action.h"

int skinIndexOf(PrompterAction action) {
    const int index = static_cast<int>(action) - static_cast<int>(PrompterAction::skin0);
    // rateDown follows skin5 and would give 6, so it yields -1, as do the actions before skin0.
    return index >= 0 && index < 6 ? index : -1;
}

PrompterAction skinAction(int index) {
    // The index is not checked: it must be 0 to 5, as 6 would name rateDown.
    return static_cast<PrompterAction>(static_cast<int>(PrompterAction::skin0) + index);
}
