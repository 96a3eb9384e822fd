/* The recording client's GTK 3 twin for the typing tests: a text view (or with --entry yes, a
 * one-line entry) that takes keys through GTK's own input handling, as GTK applications do, and
 * records its text and caret in a state file of the recording client's format whenever they
 * change. Arguments: --state FILE [--title TEXT] [--entry yes] */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <stdio.h>
#include <string.h>

typedef struct
{
  const char* StatePath;
  GtkWidget* Window;
  GtkTextBuffer* Buffer;
  GtkWidget* Entry; /* instead of the text view */
  gboolean Focused;
  long Presses, Synthetic;
  guint WritePending;
} TRecorder;

static gboolean WriteState(gpointer AData)
{
  TRecorder* r = AData;
  r->WritePending = 0;
  gchar* text;
  int offset;
  if (r->Entry) {
    text = g_strdup(gtk_entry_get_text(GTK_ENTRY(r->Entry)));
    offset = gtk_editable_get_position(GTK_EDITABLE(r->Entry));
  } else {
    GtkTextIter start, end, caret;
    gtk_text_buffer_get_bounds(r->Buffer, &start, &end);
    gtk_text_buffer_get_iter_at_mark(r->Buffer, &caret, gtk_text_buffer_get_insert(r->Buffer));
    text = gtk_text_buffer_get_text(r->Buffer, &start, &end, TRUE);
    offset = gtk_text_iter_get_offset(&caret);
  }
  GString* hex = g_string_new(NULL);
  for (const unsigned char* p = (const unsigned char*)text; *p; ++p)
    g_string_append_printf(hex, "%02x", *p);
  unsigned long window = 0;
  if (gtk_widget_get_realized(r->Window)) window = gdk_x11_window_get_xid(gtk_widget_get_window(r->Window));
  gchar* tmp = g_strconcat(r->StatePath, ".tmp", NULL);
  FILE* f = fopen(tmp, "w");
  if (f) {
    fprintf(f,
            "window=%lu\nfocus=%d\npresses=%ld\nsynthetic=%ld\nrepeats=0\nheld=0\nclicks=0\ncaret=%d\n"
            "caretrect=0 0 0 0\ntext=%s\n",
            window, r->Focused ? 1 : 0, r->Presses, r->Synthetic, offset, hex->str);
    fclose(f);
    rename(tmp, r->StatePath);
  }
  g_free(tmp);
  g_string_free(hex, TRUE);
  g_free(text);
  return G_SOURCE_REMOVE;
}

/* Writes once the main loop is idle, so a burst of keys costs one write. */
static void Changed(TRecorder* r)
{
  if (!r->WritePending) r->WritePending = g_idle_add(WriteState, r);
}

static void OnBufferChanged(GtkTextBuffer* ABuffer, gpointer AData)
{
  (void)ABuffer;
  Changed(AData);
}

static void OnMarkSet(GtkTextBuffer* ABuffer, GtkTextIter* AIter, GtkTextMark* AMark, gpointer AData)
{
  (void)AIter;
  if (AMark == gtk_text_buffer_get_insert(ABuffer)) Changed(AData);
}

static void OnEntryChanged(GObject* AObject, GParamSpec* ASpec, gpointer AData)
{
  (void)AObject;
  (void)ASpec;
  Changed(AData);
}

static gboolean OnFocus(GtkWidget* AWidget, GdkEventFocus* AEvent, gpointer AData)
{
  (void)AWidget;
  TRecorder* r = AData;
  r->Focused = AEvent->in != 0;
  Changed(r);
  return FALSE;
}

static gboolean OnKeyPress(GtkWidget* AWidget, GdkEventKey* AEvent, gpointer AData)
{
  (void)AWidget;
  TRecorder* r = AData;
  ++r->Presses;
  if (AEvent->send_event) ++r->Synthetic;
  Changed(r);
  return FALSE;
}

static void OnRealize(GtkWidget* AWidget, gpointer AData)
{
  (void)AWidget;
  Changed(AData);
}

int main(int argc, char** argv)
{
  TRecorder r = {0};
  const char* title = "Keyquill GTK recorder";
  gboolean entry = FALSE;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--state"))
      r.StatePath = argv[i + 1];
    else if (!strcmp(argv[i], "--title"))
      title = argv[i + 1];
    else if (!strcmp(argv[i], "--entry"))
      entry = !strcmp(argv[i + 1], "yes");
  }
  if (!r.StatePath) {
    fprintf(stderr, "usage: %s --state FILE [--title TEXT]\n", argv[0]);
    return 2;
  }
  /* GTK's own key handling, not whatever input method daemon the developer's session runs; no
   * accessibility bus or settings daemon to wait for on the test display. */
  g_setenv("GTK_IM_MODULE", "gtk-im-context-simple", TRUE);
  g_setenv("NO_AT_BRIDGE", "1", FALSE);
  g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
  g_setenv("LC_ALL", "C.UTF-8", TRUE);
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "cannot open display\n");
    return 1;
  }
  r.Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(r.Window), title);
  gtk_window_set_default_size(GTK_WINDOW(r.Window), 800, 400);
  gtk_window_move(GTK_WINDOW(r.Window), 100, 100);
  GtkWidget* view;
  if (entry) {
    view = r.Entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(r.Window), view);
    g_signal_connect(view, "notify::text", G_CALLBACK(OnEntryChanged), &r);
    g_signal_connect(view, "notify::cursor-position", G_CALLBACK(OnEntryChanged), &r);
  } else {
    GtkWidget* scroller = gtk_scrolled_window_new(NULL, NULL);
    view = gtk_text_view_new();
    r.Buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    gtk_container_add(GTK_CONTAINER(scroller), view);
    gtk_container_add(GTK_CONTAINER(r.Window), scroller);
    g_signal_connect(r.Buffer, "changed", G_CALLBACK(OnBufferChanged), &r);
    g_signal_connect(r.Buffer, "mark-set", G_CALLBACK(OnMarkSet), &r);
  }
  g_signal_connect(r.Window, "focus-in-event", G_CALLBACK(OnFocus), &r);
  g_signal_connect(r.Window, "focus-out-event", G_CALLBACK(OnFocus), &r);
  g_signal_connect(r.Window, "key-press-event", G_CALLBACK(OnKeyPress), &r);
  g_signal_connect(r.Window, "realize", G_CALLBACK(OnRealize), &r);
  g_signal_connect(r.Window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(r.Window);
  gtk_widget_grab_focus(view);
  gtk_main();
  return 0;
}
