#include "window/window_instance.hpp"

#include <gtk/gtk.h>

#include <cstdio>

namespace orbisle {

namespace {

class GtkWindowInstance final : public WindowInstance {
public:
    GtkWindowInstance(GtkApplication* application, std::function<void()> present)
        : m_application(application), m_present(std::move(present))
    {
        m_handler = g_signal_connect(m_application, "activate", G_CALLBACK(on_activate), this);
    }
    ~GtkWindowInstance() override
    {
        g_signal_handler_disconnect(m_application, m_handler);
        g_object_unref(m_application);
    }

private:
    static void on_activate(GApplication*, gpointer self)
    {
        auto& instance = *static_cast<GtkWindowInstance*>(self);
        if (instance.m_present)
            instance.m_present();
    }

    GtkApplication* m_application;
    std::function<void()> m_present;
    gulong m_handler = 0;
};

} // namespace

std::unique_ptr<WindowInstance> WindowInstance::claim(const std::string& application_id,
                                                      std::function<void()> present)
{
    // A GtkApplication rather than a plain GApplication: it passes the
    // second start's startup notification to the first, so the desktop
    // lets that window take the focus.
    GtkApplication* application = gtk_application_new(application_id.c_str(), GApplicationFlags{});
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
        std::fprintf(stderr, "Running without a single-window guard: %s\n", error ? error->message : "unknown");
        g_clear_error(&error);
        return std::make_unique<GtkWindowInstance>(application, std::move(present));
    }
    if (g_application_get_is_remote(G_APPLICATION(application))) {
        // Sends the activation to the first window and waits until it is out.
        g_application_run(G_APPLICATION(application), 0, nullptr);
        g_object_unref(application);
        return nullptr;
    }
    return std::make_unique<GtkWindowInstance>(application, std::move(present));
}

} // namespace orbisle
