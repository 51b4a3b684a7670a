#pragma once

// The cheap look at a site between its full listings: the first page of the
// library and of the trash, compared with what the last complete listing
// read. A new upload, a trashed or restored attachment or a change to the
// newest ones shows there at the cost of two requests, so a big library
// need not be listed whole at every pulse to stay in step.

#include "context/context.hpp"
#include "core/json.hpp"

#include <string_view>

namespace orbisle {

struct RemoteProbe {
    // Either first page or either total differs from the last complete
    // listing's, or there was no complete listing to compare with: the
    // caller lists the site whole.
    bool changed = true;
};

Json to_json(const RemoteProbe& probe);

Result<RemoteProbe> probe_remote_media(Context& state, std::string_view site_id);

} // namespace orbisle
