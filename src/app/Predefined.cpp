#include "app/Predefined.h"
