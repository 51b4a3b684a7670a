// The main window on Linux: GTK 3 and WebKitGTK (API 4.1).
//
// Threads: everything here runs on the GTK main thread. Commands run on the
// dispatcher's lanes; their answers come back through the main context, and
// only then touch WebKit.

#include "window/window.hpp"

#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "app/instance_lock.hpp"
#include "app/memory.hpp"
#include "core/json.hpp"
#include "window/shell_assets.hpp"
#include "window/shell_local_files.hpp"
#include "window/shell_origin.hpp"
#include "window/shell_page_paths.hpp"
#include "window/window_instance.hpp"
#include "files/mime.hpp"
#include "wp/credential_store.hpp"
#include "wp/http_client.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orbisle {

namespace {

// What the page may load: its own scripts and styles, images from the web,
// from local files and data URLs. Inline styles stay allowed because the
// page's widgets position popovers and toasts with them; inline scripts,
// other origins, frames and plugins are not.
constexpr const char* content_security_policy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' http: https: orbisle-file: data:; font-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-src 'none'; object-src 'none'";

constexpr std::string_view bridge_name = "orbisle";
// How long a closed window waits for calls still running.
constexpr std::chrono::seconds exit_grace{4};
constexpr std::string_view drag_drop_event = "orbisle:drag-drop";

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GString_ = std::unique_ptr<char, GFreeDeleter>;

std::string dump_json(const Json& value)
{
    // File names need not be valid UTF-8; replace what JSON cannot carry.
    return json_text(value);
}

// Runs `task` on the main thread: at once when called there, otherwise from
// the main context's queue.
void run_on_main(std::function<void()> task)
{
    using Task = std::function<void()>;
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<Task*>(data))();
            return G_SOURCE_REMOVE;
        },
        new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
}

// One call of the page, answered exactly once, on the main thread. Every
// answer is one string, the JSON text of {"ok": <result>} or
// {"error": "<text>"[, "errorKind": "<marker>"]}, which the page parses
// once: a whole list crosses to the web process as one plain text instead
// of a tree of values built here and copied over piece by piece.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply(webkit_script_message_reply_ref(reply)), m_context(JSC_CONTEXT(g_object_ref(context)))
    {
    }
    ~PendingReply()
    {
        webkit_script_message_reply_unref(m_reply);
        g_object_unref(m_context);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(Result<CommandAnswer> result) { send(envelope(std::move(result))); }

    // An answer already written as its envelope text.
    void send(const std::string& text)
    {
        GObjectPtr<JSCValue> value(jsc_value_new_string(m_context, text.c_str()));
        webkit_script_message_reply_return_value(m_reply, value.get());
    }

    static std::string envelope(Result<CommandAnswer> result)
    {
        std::string text = "{";
        append_answer_members(text, std::move(result));
        text += "}";
        return text;
    }

private:
    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
};

// Answers and frees a pending call; used where ownership ends on the main thread.
void finish(PendingReply* pending, Result<CommandAnswer> result)
{
    pending->answer(std::move(result));
    delete pending;
}

struct Shell {
    WindowSettings settings;
    StartupStep startup;
    int exit_status = 0;

    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;

    // Outlives the dispatcher: answers still running use it.
    std::unique_ptr<MemoryRelease> memory_release = std::make_unique<MemoryRelease>();
    // Shared with the local-file reads still running when the window closes.
    std::shared_ptr<Context> state;
    std::unique_ptr<Dispatcher> dispatcher;

    // A file drag from outside is in progress over the web view.
    bool drag_active = false;
    // A drop was taken and its data requested.
    bool drop_pending = false;
    // GTK sends "leave" just before "drop"; the leave waits to see.
    guint pending_leave = 0;

    // Paths the window handed to the page in this run: picker answers, drops.
    HandedPaths handed;
    // Why the web process runs without its sandbox; nothing while it has it.
    std::optional<std::string> sandbox_off;
};

// ---------------------------------------------------------------------------
// The page scheme: orbisle://app/<path> from the embedded files.

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message)
{
    GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve_page(WebKitURISchemeRequest* request, gpointer)
{
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_page_origin(uri ? uri : "")) {
        finish_with_error(request, G_IO_ERROR_NOT_FOUND, "Not part of the page");
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    const auto match = match_asset(embedded_page(), path ? path : "/");
    if (!match.asset) {
        finish_with_error(request, G_IO_ERROR_NOT_FOUND, "The page has no index.html");
        return;
    }
    const auto bytes = match.asset->bytes;
    GObjectPtr<GInputStream> stream(
        g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(bytes.size())));
    const std::string content_type(match.content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    // The headers replace the response's own, the content type included.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// ---------------------------------------------------------------------------
// The local-file scheme: orbisle-file://localhost/<percent-encoded path>.
// The check needs the site list behind the store lock, which a long command
// may hold, so it and the opening run off the main thread.

struct LocalFileJob {
    std::shared_ptr<Context> state;
    std::string url_path;
};

struct LocalFile {
    GObjectPtr<GInputStream> stream;
    gint64 size = 0;
    std::string content_type;
};

Result<LocalFile> open_local_file(Context& state, std::string_view url_path)
{
    const auto requested = TRY(local_file_path_from_url_path(url_path));
    std::vector<std::string> roots;
    {
        auto store = TRY(state.store.lock());
        for (auto& site : TRY(store->list_sites()))
            roots.push_back(std::move(site.local_root));
    }
    const auto file = TRY(allowed_local_file(requested, roots));

    GObjectPtr<GFile> handle(g_file_new_for_path(file.c_str()));
    GError* error = nullptr;
    GObjectPtr<GFileInputStream> stream(g_file_read(handle.get(), nullptr, &error));
    if (!stream) {
        std::string message = error->message;
        g_error_free(error);
        return fail(message);
    }
    GObjectPtr<GFileInfo> info(
        g_file_input_stream_query_info(stream.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, &error));
    if (!info) {
        std::string message = error->message;
        g_error_free(error);
        return fail(message);
    }
    LocalFile result;
    result.size = g_file_info_get_size(info.get());
    result.content_type = mime_type_for_path(file).value_or("application/octet-stream");
    result.stream.reset(G_INPUT_STREAM(stream.release()));
    return result;
}

void serve_local_file(WebKitURISchemeRequest* request, gpointer data)
{
    auto* shell = static_cast<Shell*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const std::string_view prefix = "orbisle-file://localhost/";
    if (!shell->state || !uri || !std::string_view(uri).starts_with(prefix)) {
        finish_with_error(request, G_IO_ERROR_NOT_FOUND, "Not found");
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);

    GTask* task = g_task_new(
        nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer user_data) {
            GObjectPtr<WebKitURISchemeRequest> request(static_cast<WebKitURISchemeRequest*>(user_data));
            GError* error = nullptr;
            auto* file = static_cast<LocalFile*>(g_task_propagate_pointer(G_TASK(result), &error));
            if (!file) {
                // The page learns no more than "not there".
                finish_with_error(request.get(), G_IO_ERROR_NOT_FOUND, error->message);
                g_error_free(error);
                return;
            }
            std::unique_ptr<LocalFile> owned(file);
            GObjectPtr<WebKitURISchemeResponse> response(
                webkit_uri_scheme_response_new(owned->stream.get(), owned->size));
            webkit_uri_scheme_response_set_content_type(response.get(), owned->content_type.c_str());
            webkit_uri_scheme_request_finish_with_response(request.get(), response.get());
        },
        g_object_ref(request));
    g_task_set_task_data(task, new LocalFileJob{shell->state, path ? path : ""},
                         [](gpointer job) { delete static_cast<LocalFileJob*>(job); });
    g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer task_data, GCancellable*) {
        const auto* job = static_cast<LocalFileJob*>(task_data);
        auto file = open_local_file(*job->state, job->url_path);
        if (!file) {
            g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", file.error().message.c_str());
            return;
        }
        g_task_return_pointer(task, new LocalFile(std::move(*file)),
                              [](gpointer done) { delete static_cast<LocalFile*>(done); });
    });
    g_object_unref(task);
}

// ---------------------------------------------------------------------------
// Opening paths and URLs with the default handler. Failures stay quiet:
// there is nothing the page could do about a missing handler.

void launch_default(const std::string& uri, PendingReply* pending)
{
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gdk_display_get_default());
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), G_APP_LAUNCH_CONTEXT(context), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(result, &error))
                g_error_free(error);
            if (data)
                finish(static_cast<PendingReply*>(data), Json(nullptr));
        },
        pending);
    g_object_unref(context);
}

std::string file_uri(const std::string& path)
{
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GString_ uri(g_file_get_uri(file.get()));
    return uri.get();
}

// Shows a file selected in the file manager (the freedesktop FileManager1
// service), or, where none answers, opens the folder that holds it. A file
// from a site is never run to show it.
void reveal_file(const std::string& path, PendingReply* pending)
{
    GError* error = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    const std::string folder = file_uri(std::filesystem::path(path).parent_path().string());
    if (!bus) {
        g_error_free(error);
        launch_default(folder, pending);
        return;
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", file_uri(path).c_str());
    struct Reveal {
        std::string folder;
        PendingReply* pending;
    };
    g_dbus_connection_call(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
            GError* error = nullptr;
            if (GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error)) {
                g_variant_unref(answer);
                finish(reveal->pending, Json(nullptr));
                return;
            }
            g_error_free(error);
            launch_default(reveal->folder, reveal->pending);
        },
        new Reveal{folder, pending});
}

// Opens a folder, or a file the page shows (an image), with the desktop's
// application for it; any other file is shown in its folder instead.
void open_checked_path(const std::string& path, PendingReply* pending)
{
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) || opens_with_application(path))
        launch_default(file_uri(path), pending);
    else
        reveal_file(path, pending);
}

// ---------------------------------------------------------------------------
// Paths the page names. It may only use paths the window handed to it in
// this run and, where a site's own file is meant, those of a sync folder.
// Looking at the sync folders needs the store, which a long command may
// hold, so that look runs off the main thread; `then` runs on the main
// thread once every path is found acceptable, else the call is refused.

struct PathCheck {
    std::shared_ptr<Context> state;
    std::vector<std::string> paths;
    PendingReply* pending;
    std::function<void()> then;
    Done result;
};

void check_page_paths(Shell& shell, PagePaths named, PendingReply* pending, std::function<void()> then)
{
    std::vector<std::string> unhanded;
    for (auto& path : named.paths)
        if (!shell.handed.contains(path))
            unhanded.push_back(std::move(path));
    if (unhanded.empty()) {
        then();
        return;
    }
    if (!named.sync_folders_too || !shell.state) {
        finish(pending, std::unexpected(check_page_path(unhanded.front(), shell.handed, std::nullopt).error()));
        return;
    }
    GTask* task = g_task_new(
        nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            auto* check = static_cast<PathCheck*>(g_task_get_task_data(G_TASK(result)));
            if (check->result)
                check->then();
            else
                finish(check->pending, std::unexpected(check->result.error()));
        },
        nullptr);
    g_task_set_task_data(task, new PathCheck{shell.state, std::move(unhanded), pending, std::move(then), {}},
                         [](gpointer check) { delete static_cast<PathCheck*>(check); });
    g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer task_data, GCancellable*) {
        auto* check = static_cast<PathCheck*>(task_data);
        check->result = [check]() -> Done {
            std::vector<std::string> roots;
            {
                auto store = TRY(check->state->store.lock());
                for (auto& site : TRY(store->list_sites()))
                    roots.push_back(std::move(site.local_root));
            }
            for (const auto& path : check->paths)
                TRY(check_page_path(path, HandedPaths{}, roots));
            return {};
        }();
        g_task_return_boolean(task, TRUE);
    });
    g_object_unref(task);
}

// ---------------------------------------------------------------------------
// The web process's sandbox. The page shows images from addresses the sites
// choose; a decoder bug in one of them must not hand over a process that can
// post to the bridge and use the session bus (and every secret of an
// unlocked keyring). WebKit confines its web processes with bubblewrap and
// filters their bus with xdg-dbus-proxy, at the paths it was built with.
// Where the machine cannot run them (no unprivileged user namespaces) WebKit
// could not start the page at all, so the window finds that out first and
// runs without.

constexpr const char* bwrap_program = "/usr/bin/bwrap";
constexpr const char* dbus_proxy_program = "/usr/bin/xdg-dbus-proxy";

// Nothing when the sandbox can run here; otherwise why it cannot.
std::optional<std::string> sandbox_unavailable()
{
    for (const char* program : {bwrap_program, dbus_proxy_program})
        if (!g_file_test(program, G_FILE_TEST_IS_EXECUTABLE))
            return std::string(program) + " is not installed";
    // New namespaces of every kind, as the web process gets them.
    const char* argv[] = {bwrap_program, "--ro-bind", "/", "/", "--unshare-all", "--die-with-parent", "true", nullptr};
    gchar* output = nullptr;
    gint status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                      nullptr, &output, &status, &error)) {
        std::string reason = error->message;
        g_error_free(error);
        return reason;
    }
    GString_ said(output);
    if (g_spawn_check_wait_status(status, &error))
        return std::nullopt;
    std::string reason = said && *said.get() ? g_strstrip(said.get()) : error->message;
    g_error_free(error);
    return "bubblewrap cannot run here (" + reason + ")";
}

void choose_sandbox(Shell& shell, WebKitWebContext* context)
{
    shell.sandbox_off = sandbox_unavailable();
    if (!shell.sandbox_off) {
        webkit_web_context_set_sandbox_enabled(context, TRUE);
        return;
    }
    std::fprintf(stderr, "The page runs without WebKit's sandbox: %s\n", shell.sandbox_off->c_str());
}

// ---------------------------------------------------------------------------
// Desktop services: the calls whose names begin with "desktop.".

Result<bool> boolean_argument(const Json& args, std::string_view command, const char* name)
{
    const auto it = args.find(name);
    if (it == args.end() || !it->is_boolean())
        return fail("Invalid arguments for `" + std::string(command) + "`: `" + name + "` must be a boolean");
    return it->get<bool>();
}

Result<std::string> text_argument(const Json& args, std::string_view command, const char* name)
{
    const auto it = args.find(name);
    if (it == args.end() || !it->is_string())
        return fail("Invalid arguments for `" + std::string(command) + "`: `" + name + "` must be a string");
    return it->get<std::string>();
}

Json chosen_files(GtkFileChooser* chooser, bool multiple)
{
    if (!multiple) {
        GString_ name(gtk_file_chooser_get_filename(chooser));
        return name ? Json(std::string(name.get())) : Json(nullptr);
    }
    Json names = Json::array();
    GSList* list = gtk_file_chooser_get_filenames(chooser);
    for (GSList* entry = list; entry; entry = entry->next)
        names.push_back(std::string(static_cast<const char*>(entry->data)));
    g_slist_free_full(list, g_free);
    return names;
}

Done open_dialog(Shell& shell, const Json& args, PendingReply* pending)
{
    constexpr std::string_view command = "desktop.open_dialog";
    const bool directory = TRY(boolean_argument(args, command, "directory"));
    const bool multiple = TRY(boolean_argument(args, command, "multiple"));
    const std::string title = TRY(text_argument(args, command, "title"));

    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), GTK_WINDOW(shell.window),
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_object_set_data(G_OBJECT(dialog), "multiple", GINT_TO_POINTER(multiple ? 1 : 0));
    g_object_set_data(G_OBJECT(dialog), "shell", &shell);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                         const bool multiple = g_object_get_data(G_OBJECT(dialog), "multiple") != nullptr;
                         // A cancelled picker answers nothing (null).
                         Json chosen = response == GTK_RESPONSE_ACCEPT
                                           ? chosen_files(GTK_FILE_CHOOSER(dialog), multiple)
                                           : Json(nullptr);
                         if (multiple && chosen.is_array() && chosen.empty())
                             chosen = nullptr;
                         static_cast<Shell*>(g_object_get_data(G_OBJECT(dialog), "shell"))->handed.add_answer(chosen);
                         finish(static_cast<PendingReply*>(data), chosen);
                         g_object_unref(dialog);
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return {};
}

Done open_path(Shell& shell, const Json& args, PendingReply* pending)
{
    std::string path = TRY(text_argument(args, "desktop.open_path", "path"));
    check_page_paths(shell, PagePaths{{path}, true}, pending,
                     [path, pending] { open_checked_path(path, pending); });
    return {};
}

Done reveal_path(Shell& shell, const Json& args, PendingReply* pending)
{
    std::string path = TRY(text_argument(args, "desktop.reveal_path", "path"));
    check_page_paths(shell, PagePaths{{path}, true}, pending, [path, pending] { reveal_file(path, pending); });
    return {};
}

// Whether the web process has its sandbox, for App Settings to say so.
Done sandbox_status(const Shell& shell, PendingReply* pending)
{
    finish(pending, Json{{"sandboxed", !shell.sandbox_off},
                         {"reason", shell.sandbox_off ? Json(*shell.sandbox_off) : Json(nullptr)}});
    return {};
}

Done open_url(const Json& args, PendingReply* pending)
{
    const std::string url = TRY(text_argument(args, "desktop.open_url", "url"));
    if (!is_web_url(url)) {
        finish(pending, Json(nullptr));
        return {};
    }
    launch_default(url, pending);
    return {};
}

// Starts a desktop service; on success the service answers later itself.
Done run_desktop_service(Shell& shell, std::string_view name, const Json& args, PendingReply* pending)
{
    if (name == "desktop.open_dialog")
        return open_dialog(shell, args, pending);
    if (name == "desktop.open_path")
        return open_path(shell, args, pending);
    if (name == "desktop.reveal_path")
        return reveal_path(shell, args, pending);
    if (name == "desktop.sandbox_status")
        return sandbox_status(shell, pending);
    if (name == "desktop.open_url")
        return open_url(args, pending);
    if (name == "desktop.local_file_base") {
        // The page appends a file's absolute path, percent-encoded by segment.
        finish(pending, Json(std::string(local_file_scheme) + "://localhost"));
        return {};
    }
    return fail("Unknown command: " + std::string(name));
}

// ---------------------------------------------------------------------------
// The command bridge: { command: "<name>", args: {...} } from the page.

struct Message {
    std::string command;
    Json args;
};

Result<Message> read_message(JSCValue* value)
{
    GString_ text(jsc_value_to_json(value, 0));
    if (!text)
        return fail("Malformed message: not representable as JSON");
    auto parsed = Json::parse(text.get(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return fail("Malformed message: expected an object with `command` and `args`");
    const auto command = parsed.find("command");
    if (command == parsed.end() || !command->is_string())
        return fail("Malformed message: `command` must be a string");
    Message message{command->get<std::string>(), Json::object()};
    if (const auto args = parsed.find("args"); args != parsed.end() && !args->is_null()) {
        if (!args->is_object())
            return fail("Invalid arguments for command `" + message.command + "`: arguments must be a JSON object");
        message.args = std::move(*args);
    }
    return message;
}

void dispatch_command(Shell& shell, const std::string& command, const Json& args, PendingReply* pending);

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    auto* pending = new PendingReply(reply, jsc_value_get_context(value));

    const char* page_uri = webkit_web_view_get_uri(shell.view);
    if (!is_page_origin(page_uri ? page_uri : "")) {
        finish(pending, fail("Refused: the message did not come from the application page"));
        return TRUE;
    }
    auto message = read_message(value);
    if (!message) {
        finish(pending, std::unexpected(message.error()));
        return TRUE;
    }
    if (message->command.starts_with("desktop.")) {
        if (auto started = run_desktop_service(shell, message->command, message->args, pending); !started)
            finish(pending, std::unexpected(started.error()));
        return TRUE;
    }
    if (auto named = page_paths(message->command, message->args)) {
        check_page_paths(shell, std::move(*named), pending,
                         [&shell, message = std::move(*message), pending] {
                             dispatch_command(shell, message.command, message.args, pending);
                         });
        return TRUE;
    }
    dispatch_command(shell, message->command, message->args, pending);
    return TRUE;
}

// Runs a command of the page in the backend; its answer goes back to the
// page on the main thread.
void dispatch_command(Shell& shell, const std::string& command, const Json& args, PendingReply* pending)
{
    if (!shell.dispatcher) {
        finish(pending, fail("The application is still starting"));
        return;
    }
    auto* release = shell.memory_release.get();
    const auto answer = [pending, release](Result<CommandAnswer> result) {
        // Whole media lists are written out here on the worker thread,
        // straight from their records; the main thread only hands the text
        // to the page.
        auto text = std::make_shared<std::string>(PendingReply::envelope(std::move(result)));
        run_on_main([pending, text, release] {
            pending->send(*text);
            delete pending;
            std::string().swap(*text);
            release->after_answer();
        });
    };
    shell.dispatcher->dispatch_answer(command, args, answer);
}

// ---------------------------------------------------------------------------
// File drops. WebKit on its own would read the dropped URIs already during
// the motion and navigate to a dropped file; drags of files from other
// programs are taken here instead and handed to the page as events. Drags
// that start inside the page stay WebKit's.

GdkAtom uri_list_target()
{
    return gdk_atom_intern_static_string("text/uri-list");
}

bool is_outside_file_drag(GdkDragContext* context)
{
    if (gtk_drag_get_source_widget(context))
        return false;
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list_target())
            return true;
    }
    return false;
}

void send_drag_event(Shell& shell, std::string_view type, const std::vector<std::string>& paths)
{
    const char* uri = webkit_web_view_get_uri(shell.view);
    if (!is_page_origin(uri ? uri : ""))
        return;
    const Json detail{{"type", type}, {"paths", paths}};
    const std::string script = "window.dispatchEvent(new CustomEvent(" + dump_json(Json(drag_drop_event)) +
                               ", { detail: " + dump_json(detail) + " }));";
    webkit_web_view_evaluate_javascript(shell.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void cancel_pending_leave(Shell& shell)
{
    if (shell.pending_leave) {
        g_source_remove(shell.pending_leave);
        shell.pending_leave = 0;
    }
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    if (!is_outside_file_drag(context))
        return FALSE;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    cancel_pending_leave(shell);
    if (!shell.drag_active) {
        shell.drag_active = true;
        send_drag_event(shell, "enter", {});
    }
    send_drag_event(shell, "over", {});
    return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    if (!shell.drag_active)
        return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    shell.drag_active = false;
    cancel_pending_leave(shell);
    shell.pending_leave = g_idle_add(
        [](gpointer data) -> gboolean {
            auto& shell = *static_cast<Shell*>(data);
            shell.pending_leave = 0;
            send_drag_event(shell, "leave", {});
            return G_SOURCE_REMOVE;
        },
        &shell);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    if (!is_outside_file_drag(context))
        return FALSE;
    cancel_pending_leave(shell);
    shell.drag_active = false;
    shell.drop_pending = true;
    gtk_drag_get_data(widget, context, uri_list_target(), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                           guint, guint time, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    if (!shell.drop_pending)
        return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    shell.drop_pending = false;

    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
        for (gchar** uri = uris; *uri; ++uri) {
            // Only local files have a path; other URIs (web links) are left out.
            if (GString_ path{g_filename_from_uri(*uri, nullptr, nullptr)}) {
                shell.handed.add(path.get());
                paths.emplace_back(path.get());
            }
        }
        g_strfreev(uris);
    }
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    send_drag_event(shell, "drop", paths);
}

// ---------------------------------------------------------------------------
// WebKit's own context menu would offer to save or copy a site's image, open
// it in a new window or reload the page. Only text fields keep theirs (cut,
// copy, paste); the page draws its own menus.

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer)
{
    return webkit_hit_test_result_context_is_editable(hit) ? FALSE : TRUE;
}

// ---------------------------------------------------------------------------
// The page's alerts and confirmations (window.alert, window.confirm) as
// native dialogs of the window. Their text may carry a site's names: it is
// shown on one line, with format characters (which can make a name show as
// another) made visible, and cut to a sane length. The page waits for the
// answer while the window goes on.

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)
        return FALSE;
    const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    const std::string text = dialog_text(webkit_script_dialog_get_message(dialog));
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(shell.window),
                                            static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                            confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", text.c_str());
    // Questions here are about deleting and trashing: Return does not say yes.
    if (confirm)
        gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
    webkit_script_dialog_ref(dialog);
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* box, gint response, gpointer data) {
                         auto* dialog = static_cast<WebKitScriptDialog*>(data);
                         if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
                             webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
                         webkit_script_dialog_close(dialog);
                         webkit_script_dialog_unref(dialog);
                         gtk_widget_destroy(GTK_WIDGET(box));
                     }),
                     dialog);
    gtk_widget_show(box);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Navigation: the web view stays on the page. Links to the web open in the
// default browser; every other navigation is refused.

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_origin(target)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    const bool from_user = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                           webkit_navigation_action_is_user_gesture(action);
    if (is_web_url(target) && from_user)
        launch_default(std::string(target), nullptr);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// ---------------------------------------------------------------------------
// The window and the start-up.

std::string app_folder(const char* base, std::initializer_list<std::string_view> parts)
{
    std::string path = base;
    path += "/";
    path += app_identifier;
    for (const auto part : parts) {
        path += "/";
        path += part;
    }
    return path;
}

WebKitWebView* create_web_view(Shell& shell)
{
    // WebKit's own data and caches go into the program's folders, not into
    // folders named after the executable.
    const auto data_dir = app_folder(g_get_user_data_dir(), {"webkit"});
    const auto cache_dir = app_folder(g_get_user_cache_dir(), {});
    GObjectPtr<WebKitWebsiteDataManager> data_manager(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(), "base-cache-directory",
        cache_dir.c_str(), nullptr)));
    GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    // Before the first web process starts.
    choose_sandbox(shell, context.get());
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(page_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(page_scheme).c_str());
    webkit_web_context_register_uri_scheme(context.get(), std::string(page_scheme).c_str(), serve_page, &shell, nullptr);
    webkit_web_context_register_uri_scheme(context.get(), std::string(local_file_scheme).c_str(), serve_local_file,
                                           &shell, nullptr);

    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), bridge_name.data(), nullptr);
    g_signal_connect(content.get(), "script-message-with-reply-received::orbisle", G_CALLBACK(on_script_message),
                     &shell);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                              "user-content-manager", content.get(), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The page is drawn without GL compositing. With it, the first layer the
    // page makes brings a GL stack into both processes (where there is no
    // GPU, a software one of some 60 MB of code) and a GL copy of every
    // layer: at 10,000 items the web process held 260 MB against 145 MB
    // without, and a grid and panels draw smoothly enough on the CPU.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), &shell);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), &shell);
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &shell);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &shell);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &shell);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &shell);
    return view;
}

void create_window(Shell& shell)
{
    const auto& settings = shell.settings;
    shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(shell.window);
    gtk_widget_set_name(shell.window, std::string(settings.label).c_str());
    gtk_window_set_role(window, std::string(settings.label).c_str());
    gtk_window_set_title(window, std::string(settings.title).c_str());
    gtk_window_set_icon_name(window, std::string(app_identifier).c_str());
    gtk_window_set_default_size(window, settings.width, settings.height);
    GdkGeometry limits{};
    limits.min_width = settings.min_width;
    limits.min_height = settings.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    g_signal_connect(shell.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         static_cast<Shell*>(data)->window = nullptr;
                         gtk_main_quit();
                     }),
                     &shell);

    shell.view = create_web_view(shell);
    gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
    webkit_web_view_load_uri(shell.view, std::string(page_start_uri).c_str());
    gtk_widget_show_all(shell.window);
}

// Runs once the event loop is ready, all in one go, so no message of the
// page can arrive between the window and the state.
gboolean start(gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    create_window(shell);
    auto state = shell.startup();
    if (!state) {
        std::fprintf(stderr, "%s\n", state.error().message.c_str());
        shell.exit_status = 1;
        gtk_widget_destroy(shell.window); // quits the loop
        return G_SOURCE_REMOVE;
    }
    shell.state = std::shared_ptr<Context>(std::move(*state));
    shell.dispatcher = std::make_unique<Dispatcher>(*shell.state, default_commands());
    return G_SOURCE_REMOVE;
}

} // namespace

int run_main_window(const WindowSettings& settings, StartupStep startup)
{
    tune_allocator();
    g_set_prgname(std::string(app_identifier).c_str());
    g_set_application_name(std::string(settings.title).c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "Cannot open the display\n");
        return 1;
    }

    Shell shell;
    shell.settings = settings;
    shell.startup = std::move(startup);
    // A second start on the same data folder brings this window to the
    // front and ends there.
    const auto instance = WindowInstance::claim(instance_application_id(), [&shell] {
        if (shell.window)
            gtk_window_present(GTK_WINDOW(shell.window));
    });
    if (!instance)
        return 0;
    g_idle_add_full(G_PRIORITY_HIGH, start, &shell, nullptr);
    gtk_main();

    // Calls still running finish before the state they use goes away;
    // their answers are dropped with the window. Transfers in flight and
    // keyring calls (an unlock prompt nobody answers) are cancelled first,
    // so neither a slow site nor the keyring can hold the exit.
    if (shell.state) {
        shell.state->http().cancel_transfers();
        if (shell.state->credential_store)
            shell.state->credential_store->cancel_pending();
    }
    // A call stuck where nothing reaches it still must not keep a closed
    // program alive: leaving then is no worse than a power cut, which the
    // store's journal and the scan's clean-up of temporary files cover.
    if (shell.dispatcher && !shell.dispatcher->wait_idle_for(exit_grace)) {
        std::fprintf(stderr, "Some work did not end in time; leaving without it.\n");
        std::fflush(nullptr);
        std::_Exit(shell.exit_status);
    }
    shell.dispatcher.reset();
    shell.state.reset();
    return shell.exit_status;
}

} // namespace orbisle
