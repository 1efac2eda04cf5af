#include "number_io.h"
