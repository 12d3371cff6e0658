// Live reconfiguration: a new settings block applied to the running engine.
#pragma once

#include "engine/parameters.h"
#include "platform/pm/pm.h"

void ApplyNewParameters(HWND client, const NewParametersBlock* block);
