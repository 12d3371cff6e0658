// The program's menu and dialog templates.
#pragma once

#include "platform/pm/templates.h"

extern const ResourceTable TarvoResources;
