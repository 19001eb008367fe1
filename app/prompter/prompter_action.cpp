#include "prompter_action.h"

int skinIndexOf(PrompterAction key) {
    const int index = static_cast<int>(key) - static_cast<int>(PrompterAction::skin0);
    return index >= 0 && index < 6 ? index : -1;
}
