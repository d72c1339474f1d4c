#include "AppUpdateCheck.h"
