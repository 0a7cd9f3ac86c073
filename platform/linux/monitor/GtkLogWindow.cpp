#include <gtk/gtk.h>

#include <optional>
#include <utility>

#include "platform/api/LogWindow.h"
#include "platform/linux/common/GLibHandles.h"

namespace kestrune::platform {

LogTextView::~LogTextView() = default;
LogWindow::~LogWindow() = default;

namespace linuxdesktop {

namespace {

// Monaco at 13 points is a Mac font; the desktop's monospace face stands in at the same size.
constexpr const char* kTextViewStyle = "textview { font-family: monospace; font-size: 13pt; }";

void styleTextView(GtkWidget* view) {
    GObjectRef<GtkCssProvider> provider = GObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), kTextViewStyle, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(view), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Keeps a vertical adjustment at its end while it was there. A text view measures wrapped lines
// in idle time after they are inserted, and again when its width changes, so the end moves for a
// while after each append or resize: a scroll made at the append alone can end short of the
// newest line. While following, every change of the measured or the visible height moves the
// view to the new end, once the text view has placed it by its own rule (it keeps the top line
// where it was); a move of the view that no such change caused (the user's) decides whether
// the view still follows: it does when the move left it at the end.
class EndFollower {
public:
    explicit EndFollower(GtkAdjustment* adjustment)
        : adjustment_(GObjectRef<GtkAdjustment>::retain(adjustment)),
          upper_(gtk_adjustment_get_upper(adjustment)),
          pageSize_(gtk_adjustment_get_page_size(adjustment)),
          changed_(adjustment, g_signal_connect_swapped(adjustment, "changed", G_CALLBACK(onChange), this)),
          valueChanged_(adjustment, g_signal_connect_swapped(adjustment, "value-changed", G_CALLBACK(onChange), this)) {}
    EndFollower(const EndFollower&) = delete;
    EndFollower& operator=(const EndFollower&) = delete;

    void follow() {
        following_ = true;
        moveToEnd();
        moveToEndOnceMeasured();
    }

private:
    static void onChange(EndFollower* self) { self->adjusted(); }

    void adjusted() {
        if (moving_) return;
        const double upper = gtk_adjustment_get_upper(adjustment_.get());
        const double pageSize = gtk_adjustment_get_page_size(adjustment_.get());
        const bool measured = upper != upper_ || pageSize != pageSize_;
        upper_ = upper;
        pageSize_ = pageSize;
        if (measured) {
            if (following_) moveToEndOnceMeasured();
        } else if (!pendingMove_) {
            following_ = gtk_adjustment_get_value(adjustment_.get()) >= upper_ - pageSize_ - 1.0;
        }
    }

    // The text view sets the height and then its own position in separate steps.
    void moveToEndOnceMeasured() {
        if (pendingMove_) return;
        pendingMove_ = SourceId(g_idle_add_full(G_PRIORITY_HIGH_IDLE, &EndFollower::movePending, this, nullptr));
    }

    static gboolean movePending(gpointer data) {
        auto* self = static_cast<EndFollower*>(data);
        self->pendingMove_.reset();
        self->moveToEnd();
        return G_SOURCE_REMOVE;
    }

    void moveToEnd() {
        moving_ = true;
        GtkAdjustment* adjustment = adjustment_.get();
        gtk_adjustment_set_value(adjustment, gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment));
        moving_ = false;
    }

    GObjectRef<GtkAdjustment> adjustment_;
    double upper_;
    double pageSize_;
    bool following_ = true;
    bool moving_ = false;
    SourceId pendingMove_;
    SignalConnection changed_;
    SignalConnection valueChanged_;
};

class GtkLogWindow final : public LogWindow, public LogTextView {
public:
    explicit GtkLogWindow(LogWindowOptions options) : closed_(std::move(options.closed)) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window_), options.width, options.height);
        GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        GtkWidget* view = gtk_text_view_new();
        view_ = GTK_TEXT_VIEW(view);
        gtk_text_view_set_editable(view_, FALSE);
        gtk_text_view_set_cursor_visible(view_, FALSE);
        gtk_text_view_set_wrap_mode(view_, GTK_WRAP_WORD_CHAR);
        styleTextView(view);
        gtk_container_add(GTK_CONTAINER(scrolled), view);
        gtk_container_add(GTK_CONTAINER(window_), scrolled);
        follower_.emplace(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled)));
        destroyed_ = SignalConnection(window_, g_signal_connect_swapped(window_, "destroy", G_CALLBACK(onDestroy), this));
        gtk_widget_show_all(window_);
    }

    ~GtkLogWindow() override {
        destroyed_.reset();
        follower_.reset();
        if (window_) gtk_widget_destroy(window_);
    }

    LogTextView& textView() override { return *this; }

    void appendText(std::string_view text) override {
        if (!window_) return;
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(view_);
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer, &end);
        gtk_text_buffer_insert(buffer, &end, text.data(), int(text.size()));
        follower_->follow();
    }

private:
    static void onDestroy(GtkLogWindow* self) {
        self->follower_.reset();
        self->window_ = nullptr;
        self->view_ = nullptr;
        if (self->closed_) self->closed_();
    }

    std::function<void()> closed_;
    GtkWidget* window_ = nullptr;
    GtkTextView* view_ = nullptr;
    std::optional<EndFollower> follower_;
    SignalConnection destroyed_;
};

}  // namespace

}  // namespace linuxdesktop

std::unique_ptr<LogWindow> openLogWindow(LogWindowOptions options, std::string& error) {
    // GTK takes the program's name from the first argument.
    std::string name = options.applicationName;
    char* arguments[] = {name.data(), nullptr};
    char** argv = arguments;
    int argc = 1;
    if (!gtk_init_check(&argc, &argv)) {
        error = "no display to open a window on";
        return nullptr;
    }
    return std::make_unique<linuxdesktop::GtkLogWindow>(std::move(options));
}

}  // namespace kestrune::platform
