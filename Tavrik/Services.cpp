/*
 * Defines the base view controller's constructor and destructor, both defaulted.
 */
#include "Tavrik/Services.h"

namespace tavrik {

Services::Services() = default;
Services::~Services() = default;

}  // namespace tavrik
