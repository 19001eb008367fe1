#pragma once

#include "prompter/prompter_action.h"

#include <qnamespace.h>

class QKeyEvent;

// The prompter's key map. Keys act without modifiers, except Ctrl+D; Shift is accepted only
// on the font, skin and rate keys, whose characters need it on some layouts ("+" on most).
PrompterAction prompterKeyFor(int key, Qt::KeyboardModifiers modifiers);
PrompterAction prompterKeyFor(const QKeyEvent& event);
