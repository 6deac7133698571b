// See R.h beside this file.
#include "R.h"
