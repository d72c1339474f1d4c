// Placeholder: replaced by the real readers.
#include "image_source.h"
