// The two item views of the main window.
#pragma once

#include "ui/ExtListView.h"
#include "ui/ExtTreeView.h"
