#include "Comparison/HunkStagingSource.h"
