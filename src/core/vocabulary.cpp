/*
 * Tells whether an event type is listed in the activity_types table.
 */
#include "core/vocabulary.hpp"

namespace orbisle {

bool is_activity_type(EventType type)
{
    for (const auto& activity : activity_types)
        if (activity.type == type)
            return true;
    return false;
}

} // namespace orbisle
