/*
 * Builds the context in steps that can each fail: the first error goes back to the caller, and no
 * context is made.
 */
#include "app/app_state.hpp"

#include "app/data_dir.hpp"
#include "files/convert.hpp"
#include "wp/credential_store.hpp"
#include "wp/http_client.hpp"

#include <filesystem>
#include <system_error>

namespace orbisle {

Result<std::unique_ptr<Context>> start_app_state()
{
    const auto data_dir = TRY(create_application_data_dir());
    // Lies inside the data directory, which therefore has to be created first.
    TRY(use_replacement_staging_folder(data_dir / "replacements"));
    auto store = TRY(Store::open(data_dir));
    auto http = TRY(HttpClient::create(std::string(user_agent)));
    auto credentials = TRY(make_platform_credential_store());
    return std::make_unique<Context>(std::move(store), std::move(http), std::move(credentials));
}

} // namespace orbisle
