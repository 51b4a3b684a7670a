#pragma once

// Start-up: the application's identifier and user agent, and the step that
// builds the context every command receives.

#include "context/context.hpp"
#include "core/error.hpp"

#include <memory>
#include <string_view>

namespace orbisle {

inline constexpr std::string_view app_identifier = "app.orbisle.companion";
// ORBISLE_VERSION is the project version, set by the build.
inline constexpr std::string_view user_agent = "Orbisle Companion/" ORBISLE_VERSION;

// Resolves and creates the data directory, opens the store, builds the HTTP
// client and the platform credential store.
Result<std::unique_ptr<Context>> start_app_state();

} // namespace orbisle
