#include "app/commands.hpp"

namespace orbisle {

// One line per module; a command exists once its module registers it.
CommandRegistry default_commands()
{
    CommandRegistry registry;
    register_store_commands(registry);
    register_connection_commands(registry);
    register_sync_engine_commands(registry);
    register_sync_actions_commands(registry);
    return registry;
}

} // namespace orbisle
