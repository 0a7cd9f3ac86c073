#include "monitor/NoticewellAppDelegate.h"

#include <iostream>

namespace kestrune::monitor {

namespace {

// Monaco is a Mac font; the desktop's monospace face stands in at the same size.
constexpr const char* kTextViewStyle = "textview { font-family: monospace; font-size: 13pt; }";

void onActivate(GtkApplication* application, gpointer data) {
    static_cast<NoticewellAppDelegate*>(data)->applicationDidFinishLaunching(application);
}

void styleTextView(GtkWidget* view) {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kTextViewStyle, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(view), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

}  // namespace

NoticewellAppDelegate::NoticewellAppDelegate(bool dontPrintSameNotification) : log_(dontPrintSameNotification) {}

int NoticewellAppDelegate::run() {
    application_ = gtk_application_new("org.kestrune.Noticewell", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(application_, "activate", G_CALLBACK(onActivate), this);
    char programName[] = "noticewell";
    char* argv[] = {programName, nullptr};
    const int status = g_application_run(G_APPLICATION(application_), 1, argv);
    monitor_.reset();
    g_object_unref(application_);
    return exitStatus_ ? exitStatus_ : status;
}

void NoticewellAppDelegate::applicationDidFinishLaunching(GtkApplication* application) {
    window = gtk_application_window_new(application);
    gtk_window_set_title(GTK_WINDOW(window), "Noticewell");
    gtk_window_set_default_size(GTK_WINDOW(window), 720, 480);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    GtkWidget* view = gtk_text_view_new();
    textView = GTK_TEXT_VIEW(view);
    gtk_text_view_set_editable(textView, FALSE);
    gtk_text_view_set_cursor_visible(textView, FALSE);
    gtk_text_view_set_wrap_mode(textView, GTK_WRAP_WORD_CHAR);
    styleTextView(view);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    gtk_container_add(GTK_CONTAINER(window), scrolled);
    gtk_widget_show_all(window);

    monitor_ = std::make_unique<BusMonitor>(
        [this](const notifications::DistributedNotification& n) { allDistributedNotifications(n); },
        [this](const std::string& reason) { busClosed(reason); });
    std::string error;
    if (!monitor_->start(error)) {
        busClosed(error);
        return;
    }
    std::cerr << "Noticewell: monitoring every broadcast signal on the session bus" << std::endl;
}

void NoticewellAppDelegate::allDistributedNotifications(const notifications::DistributedNotification& notification) {
    if (auto entry = log_.entryFor(notification)) appendText(*entry);
}

void NoticewellAppDelegate::appendText(const std::string& text) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(textView);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_insert(buffer, &end, text.c_str(), int(text.size()));
    gtk_text_buffer_get_end_iter(buffer, &end);
    GtkTextMark* mark = gtk_text_buffer_get_mark(buffer, "end");
    if (!mark)
        mark = gtk_text_buffer_create_mark(buffer, "end", &end, FALSE);
    else
        gtk_text_buffer_move_mark(buffer, mark, &end);
    gtk_text_view_scroll_to_mark(textView, mark, 0.0, FALSE, 0.0, 1.0);
}

void NoticewellAppDelegate::busClosed(const std::string& reason) {
    std::cerr << "Noticewell: " << reason << std::endl;
    exitStatus_ = 1;
    g_application_quit(G_APPLICATION(application_));
}

}  // namespace kestrune::monitor
