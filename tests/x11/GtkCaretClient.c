/* A GTK 3 target for the caret tests: a one-line entry over a text view, offered on the
 * accessibility bus as GTK does by itself. Each line on standard input, "entry|view CARET HEX",
 * sets that widget's text (UTF-8 in hex, "-" for none), focuses it and puts the caret at the
 * character offset CARET; once laid out the client prints its own caret on standard output:
 * "caret SEQ X Y W H" in screen coordinates, a bar as high as the line. It starts by printing
 * "ready WINDOW PID". */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

typedef struct
{
  GtkWidget* Window;
  GtkWidget* Entry;
  GtkWidget* View;
  GtkWidget* Current;
  int Seq;
  gboolean Ready;
} TClient;

static void ToScreen(TClient* c, GtkWidget* AWidget, int AX, int AY, int* AOutX, int* AOutY)
{
  int tx = 0, ty = 0, ox = 0, oy = 0;
  gtk_widget_translate_coordinates(AWidget, c->Window, AX, AY, &tx, &ty);
  gdk_window_get_origin(gtk_widget_get_window(c->Window), &ox, &oy);
  *AOutX = ox + tx;
  *AOutY = oy + ty;
}

static gboolean PrintCaret(gpointer AData)
{
  TClient* c = AData;
  int x = 0, y = 0, h = 0;
  if (c->Current == c->Entry) {
    GtkEntry* entry = GTK_ENTRY(c->Entry);
    const gchar* text = gtk_entry_get_text(entry);
    int caret = gtk_editable_get_position(GTK_EDITABLE(entry));
    int index =
        gtk_entry_text_index_to_layout_index(entry, (int)(g_utf8_offset_to_pointer(text, caret) - text));
    PangoRectangle strong;
    int lx = 0, ly = 0;
    pango_layout_get_cursor_pos(gtk_entry_get_layout(entry), index, &strong, NULL);
    gtk_entry_get_layout_offsets(entry, &lx, &ly);
    ToScreen(c, c->Entry, lx + PANGO_PIXELS(strong.x), ly + PANGO_PIXELS(strong.y), &x, &y);
    h = PANGO_PIXELS(strong.height);
  } else {
    GtkTextView* view = GTK_TEXT_VIEW(c->View);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    GtkTextIter iter;
    GdkRectangle strong;
    int wx = 0, wy = 0;
    gtk_text_buffer_get_iter_at_mark(buffer, &iter, gtk_text_buffer_get_insert(buffer));
    gtk_text_view_get_cursor_locations(view, &iter, &strong, NULL);
    gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_WIDGET, strong.x, strong.y, &wx, &wy);
    ToScreen(c, c->View, wx, wy, &x, &y);
    h = strong.height;
  }
  printf("caret %d %d %d 1 %d\n", c->Seq, x, y, h);
  fflush(stdout);
  return G_SOURCE_REMOVE;
}

static void Command(TClient* c, const char* ALine)
{
  char widget[16] = {0}, hex[8192] = {0};
  int caret = 0;
  if (sscanf(ALine, "%15s %d %8191s", widget, &caret, hex) != 3) return;
  GString* text = g_string_new(NULL);
  for (const char* p = hex; strcmp(hex, "-") && p[0] && p[1]; p += 2) {
    unsigned v = 0;
    sscanf(p, "%2x", &v);
    g_string_append_c(text, (char)v);
  }
  ++c->Seq;
  if (!strcmp(widget, "entry")) {
    c->Current = c->Entry;
    gtk_entry_set_text(GTK_ENTRY(c->Entry), text->str);
    gtk_widget_grab_focus(c->Entry);
    gtk_editable_set_position(GTK_EDITABLE(c->Entry), caret);
  } else {
    c->Current = c->View;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(c->View));
    GtkTextIter iter;
    gtk_text_buffer_set_text(buffer, text->str, -1);
    gtk_widget_grab_focus(c->View);
    gtk_text_buffer_get_iter_at_offset(buffer, &iter, caret);
    gtk_text_buffer_place_cursor(buffer, &iter);
  }
  g_string_free(text, TRUE);
  /* After the frame clock's layout and the text view's line validation, which run before. */
  g_timeout_add_full(G_PRIORITY_LOW, 30, PrintCaret, c, NULL);
}

static gboolean OnInput(GIOChannel* AChannel, GIOCondition ACondition, gpointer AData)
{
  (void)ACondition;
  gchar* line = NULL;
  if (g_io_channel_read_line(AChannel, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  Command(AData, line);
  g_free(line);
  return G_SOURCE_CONTINUE;
}

static gboolean OnFocus(GtkWidget* AWidget, GdkEventFocus* AEvent, gpointer AData)
{
  (void)AWidget;
  TClient* c = AData;
  if (AEvent->in && !c->Ready) {
    c->Ready = TRUE;
    printf("ready %lu %d\n", gdk_x11_window_get_xid(gtk_widget_get_window(c->Window)), (int)getpid());
    fflush(stdout);
  }
  return FALSE;
}

int main(int argc, char** argv)
{
  TClient c = {0};
  /* GTK's own key handling and fixed settings on the test display. */
  g_setenv("GTK_IM_MODULE", "gtk-im-context-simple", TRUE);
  g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
  g_setenv("LC_ALL", "C.UTF-8", TRUE);
  g_unsetenv("NO_AT_BRIDGE");
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "cannot open display\n");
    return 1;
  }
  c.Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(c.Window), "Keyquill GTK caret client");
  gtk_window_set_default_size(GTK_WINDOW(c.Window), 700, 400);
  gtk_window_move(GTK_WINDOW(c.Window), 120, 80);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  c.Entry = gtk_entry_new();
  c.View = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(c.View), GTK_WRAP_NONE);
  gtk_box_pack_start(GTK_BOX(box), c.Entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), c.View, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(c.Window), box);
  c.Current = c.Entry;
  g_signal_connect(c.Window, "focus-in-event", G_CALLBACK(OnFocus), &c);
  g_signal_connect(c.Window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, G_IO_IN | G_IO_HUP | G_IO_ERR, OnInput, &c);
  gtk_widget_show_all(c.Window);
  gtk_widget_grab_focus(c.Entry);
  gtk_main();
  return 0;
}
