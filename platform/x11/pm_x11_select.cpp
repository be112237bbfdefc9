// Text selection with the mouse on the X11 backend's clients, as X terminals
// do: the backend keeps which character each cell of a client shows (from
// the text it draws), a drag with the first button selects cells line-wise
// in reading order, a double-click selects a word (the run of non-blank
// cells around the cell, so that a path or a node address comes whole), a
// triple-click the row, and a drag after either extends by words or rows.
// The selected cells are shown inverted, and the text is offered as PRIMARY
// and, on request, as CLIPBOARD (UTF8_STRING and STRING, the code page 437
// bytes converted), through Xlib's selection protocol.
// Called by pm_x11.cpp (events, keys), pm_x11_paint.cpp (drawing) and
// pm_x11_box.cpp (the copy key while a box is up).
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "platform/x11/pm_x11_internal.h"

namespace {

// Unicode of the code page 437 characters 0x80 to 0xFF.
constexpr std::uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

// A cell: column and row of a client's cell grid.
struct Cell {
  LONG col = 0, row = 0;
  bool operator==(const Cell&) const = default;
};
bool Before(const Cell& a, const Cell& b) { return a.row < b.row || (a.row == b.row && a.col < b.col); }

// Which character each cell of a client shows.
struct TextGrid {
  PmWindow* client = nullptr;
  LONG cols = 0, rows = 0;
  std::vector<char> cells;
};

// Presses of the first button this close (in server milliseconds) to the
// release before, on the same cell (on the same row for the third), count
// as one double- or triple-click; xterm's default.
constexpr std::uint32_t kMultiClickMs = 250;

// What a press and the drag after it select: cells, words or whole rows.
enum class Unit { kCell, kWord, kRow };

struct SelectionState {
  std::vector<TextGrid> grids;
  PmWindow* client = nullptr;  // where the selection is (or is being made)
  bool dragging = false;
  bool shown = false;  // cells anchor..extent are selected and shown inverted
  Cell anchor, extent;
  Unit unit = Unit::kCell;
  Cell unitFirst, unitLast;  // the word or row the multi-click selected
  int clicks = 0;            // presses in the current multi-click (0: none)
  Cell clickCell;            // where its last press was
  Time clickTime = 0;        // when its last release was
  bool moved = false;        // the pointer left the pressed cell
  std::string primary, clipboard;  // the texts offered, code page 437
};
SelectionState sel;

LONG CellWidth() { return QueryFont().cellWidth; }
LONG CellHeight() { return QueryFont().cellHeight; }

TextGrid& GridOf(PmWindow* client) {
  TextGrid* grid = nullptr;
  for (TextGrid& g : sel.grids)
    if (g.client == client) grid = &g;
  if (grid == nullptr) {
    sel.grids.push_back({client, 0, 0, {}});
    grid = &sel.grids.back();
  }
  const LONG cols = std::max<LONG>(client->surface.width / CellWidth(), 0);
  const LONG rows = std::max<LONG>(client->surface.height / CellHeight(), 0);
  if (cols != grid->cols || rows != grid->rows) {
    std::vector<char> cells(static_cast<std::size_t>(cols * rows), ' ');
    for (LONG r = 0; r < std::min(rows, grid->rows); ++r)
      for (LONG c = 0; c < std::min(cols, grid->cols); ++c)
        cells[static_cast<std::size_t>(r * cols + c)] = grid->cells[static_cast<std::size_t>(r * grid->cols + c)];
    grid->cols = cols;
    grid->rows = rows;
    grid->cells = std::move(cells);
  }
  return *grid;
}

std::pair<Cell, Cell> Range() {
  return Before(sel.extent, sel.anchor) ? std::pair{sel.extent, sel.anchor} : std::pair{sel.anchor, sel.extent};
}

bool Selected(PmWindow* client, LONG col, LONG row) {
  if (!sel.shown || client != sel.client) return false;
  auto [first, last] = Range();
  const Cell c{col, row};
  return !Before(c, first) && !Before(last, c);
}

// Repaints the rows of the selection (the client draws them again, and the
// selected cells come out inverted).
void InvalidateSelectionRows() {
  if (sel.client == nullptr || !sel.client->alive) return;
  auto [first, last] = Range();
  const PmBox rows{0, first.row * CellHeight(), sel.client->surface.width, (last.row + 1) * CellHeight()};
  InvalidateClient(sel.client, RectFromBox(sel.client, rows));
}

void HideSelection() {
  if (!sel.shown) return;
  InvalidateSelectionRows();
  sel.shown = false;
}

Cell CellAt(PmWindow* client, int x, int y) {
  const TextGrid& grid = GridOf(client);
  return {std::clamp<LONG>(x / CellWidth(), 0, std::max<LONG>(grid.cols - 1, 0)),
          std::clamp<LONG>(y / CellHeight(), 0, std::max<LONG>(grid.rows - 1, 0))};
}

bool IsBlank(char c) { return c == ' ' || c == '\0'; }

// The first and last cells of the unit at cell: a word is the run of cells
// around it that are all blank or all not, within its row.
std::pair<Cell, Cell> UnitAt(PmWindow* client, Unit unit, Cell cell) {
  const TextGrid& grid = GridOf(client);
  if (unit == Unit::kCell || grid.cols == 0 || cell.row >= grid.rows) return {cell, cell};
  if (unit == Unit::kRow) return {{0, cell.row}, {grid.cols - 1, cell.row}};
  const char* row = &grid.cells[static_cast<std::size_t>(cell.row * grid.cols)];
  const bool blank = IsBlank(row[cell.col]);
  LONG first = cell.col, last = cell.col;
  while (first > 0 && IsBlank(row[first - 1]) == blank) --first;
  while (last + 1 < grid.cols && IsBlank(row[last + 1]) == blank) ++last;
  return {{first, cell.row}, {last, cell.row}};
}

// Selects the multi-clicked unit and, when the pointer is dragged from it,
// the units up to the one under the pointer; repaints what changed.
void SelectUnitsTo(PmWindow* client, Cell cell) {
  auto [first, last] = UnitAt(client, sel.unit, cell);
  Cell anchor = sel.unitFirst, extent = std::max(last, sel.unitLast, Before);
  if (Before(first, sel.unitFirst)) {
    anchor = sel.unitLast;
    extent = first;
  }
  if (sel.shown && anchor == sel.anchor && extent == sel.extent) return;
  if (sel.shown) InvalidateSelectionRows();
  sel.anchor = anchor;
  sel.extent = extent;
  sel.shown = true;
  InvalidateSelectionRows();
}

// The selected text: whole rows between the first and the last, the rows'
// trailing blanks dropped, rows separated by line feeds.
std::string SelectedText() {
  const TextGrid& grid = GridOf(sel.client);
  auto [first, last] = Range();
  std::string text;
  for (LONG row = first.row; row <= last.row && row < grid.rows; ++row) {
    const LONG from = row == first.row ? first.col : 0, to = row == last.row ? last.col : grid.cols - 1;
    std::string line(&grid.cells[static_cast<std::size_t>(row * grid.cols + from)],
                     static_cast<std::size_t>(std::max<LONG>(to - from + 1, 0)));
    line.erase(line.find_last_not_of(' ') + 1);
    if (row != first.row) text += '\n';
    text += line;
  }
  return text;
}

std::string ToUtf8(const std::string& cp437) {
  std::string out;
  for (unsigned char c : cp437) {
    const std::uint32_t u = c < 0x80 ? c : kCp437High[c - 0x80];
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// STRING is Latin-1: characters it lacks become '?'.
std::string ToLatin1(const std::string& cp437) {
  std::string out;
  for (unsigned char c : cp437) {
    const std::uint32_t u = c < 0x80 ? c : kCp437High[c - 0x80];
    out += u < 0x100 ? static_cast<char>(u) : '?';
  }
  return out;
}

void InvertSelectedCells(PmWindow* client, const PmBox& box, void (*invert)(PmWindow*, const PmBox&)) {
  if (!sel.shown || client != sel.client) return;
  const LONG cw = CellWidth(), ch = CellHeight();
  for (LONG row = std::max<LONG>(box.y0 / ch, 0); row * ch < box.y1; ++row)
    for (LONG col = std::max<LONG>(box.x0 / cw, 0); col * cw < box.x1; ++col) {
      if (!Selected(client, col, row)) continue;
      const PmBox cell{std::max(col * cw, box.x0), std::max(row * ch, box.y0), std::min((col + 1) * cw, box.x1),
                       std::min((row + 1) * ch, box.y1)};
      if (cell.x1 > cell.x0 && cell.y1 > cell.y0) invert(client, cell);
    }
}

}  // namespace

void NoteText(PmWindow* client, LONG left, LONG top, LONG count, const char* text, const PmBox& clip,
              void (*invert)(PmWindow*, const PmBox&)) {
  const LONG cw = CellWidth(), ch = CellHeight();
  if (left % cw != 0 || top % ch != 0 || top < 0) return;  // not on the cell grid
  TextGrid& grid = GridOf(client);
  const LONG row = top / ch;
  for (LONG i = 0; i < count && row < grid.rows; ++i) {
    const LONG col = left / cw + i;
    if (col < 0 || col >= grid.cols) continue;
    // Only cells the clip wholly lets through show the character.
    if (col * cw >= clip.x0 && (col + 1) * cw <= clip.x1 && top >= clip.y0 && top + ch <= clip.y1)
      grid.cells[static_cast<std::size_t>(row * grid.cols + col)] = text[i];
  }
  InvertSelectedCells(client, {std::max(left, clip.x0), std::max(top, clip.y0), std::min(left + count * cw, clip.x1),
                               std::min(top + ch, clip.y1)},
                      invert);
}

void NoteFill(PmWindow* client, const PmBox& box, void (*invert)(PmWindow*, const PmBox&)) {
  const LONG cw = CellWidth(), ch = CellHeight();
  TextGrid& grid = GridOf(client);
  for (LONG row = (box.y0 + ch - 1) / ch; (row + 1) * ch <= box.y1 && row < grid.rows; ++row)
    for (LONG col = (box.x0 + cw - 1) / cw; (col + 1) * cw <= box.x1 && col < grid.cols; ++col)
      if (row >= 0 && col >= 0) grid.cells[static_cast<std::size_t>(row * grid.cols + col)] = ' ';
  InvertSelectedCells(client, box, invert);
}

void NoteCopy(PmWindow* client, const PmBox& from, LONG dx, LONG dy) {
  const LONG cw = CellWidth(), ch = CellHeight();
  TextGrid& grid = GridOf(client);
  // The shown selection stays with the window's cells, not with the text that
  // moves: it is taken off (its text stays offered).
  if (sel.shown && client == sel.client) {
    sel.shown = false;
    InvalidateClient(client, RectFromBox(client, {0, 0, client->surface.width, client->surface.height}));
  }
  if (dx % cw != 0 || dy % ch != 0 || from.x0 % cw != 0 || from.y0 % ch != 0) return;
  const LONG dc = dx / cw, dr = dy / ch;
  // The source cells whose destination lies on the grid, moved a row span
  // at a time (a scroll moves every row), in the order that reads each row
  // before it is overwritten.
  const LONG c0 = std::max({from.x0 / cw, -dc, LONG{0}}), c1 = std::min({from.x1 / cw, grid.cols, grid.cols - dc});
  const LONG r0 = std::max({from.y0 / ch, -dr, LONG{0}}), r1 = std::min({from.y1 / ch, grid.rows, grid.rows - dr});
  if (c0 >= c1 || r0 >= r1) return;
  auto move = [&](LONG row) {
    const char* src = &grid.cells[static_cast<std::size_t>(row * grid.cols + c0)];
    char* dst = &grid.cells[static_cast<std::size_t>((row + dr) * grid.cols + c0 + dc)];
    std::memmove(dst, src, static_cast<std::size_t>(c1 - c0));
  };
  if (dr > 0) {
    for (LONG row = r1 - 1; row >= r0; --row) move(row);
  } else {
    for (LONG row = r0; row < r1; ++row) move(row);
  }
}

void ForgetClientText(const PmWindow* client) {
  std::erase_if(sel.grids, [client](const TextGrid& g) { return g.client == client; });
  if (sel.client == client) {
    sel.client = nullptr;
    sel.shown = sel.dragging = false;
    sel.clicks = 0;
  }
}

void ForgetSelection() { sel = {}; }

void SelectionButton(PmWindow* client, const XButtonEvent& event, bool press) {
  if (event.button != Button1) return;
  if (press) {
    // A click takes the old selection away; a drag from here makes a new one.
    // A second click on the cell selects its word instead, a third on the
    // row the row; a fourth starts over.
    const Cell cell = CellAt(client, event.x, event.y);
    const bool again = sel.clicks > 0 && client == sel.client &&
                       static_cast<std::uint32_t>(event.time - sel.clickTime) <= kMultiClickMs &&
                       (sel.clicks == 1 ? cell == sel.clickCell : cell.row == sel.clickCell.row);
    sel.clicks = again ? sel.clicks % 3 + 1 : 1;
    sel.clickCell = cell;
    sel.moved = false;
    HideSelection();
    if (!sel.primary.empty() && client->frame->xWindow != 0 &&
        XGetSelectionOwner(x11.display, XA_PRIMARY) == client->frame->xWindow)
      XSetSelectionOwner(x11.display, XA_PRIMARY, None, event.time);
    sel.primary.clear();
    sel.client = client;
    sel.dragging = true;
    sel.unit = sel.clicks == 1 ? Unit::kCell : sel.clicks == 2 ? Unit::kWord : Unit::kRow;
    sel.anchor = sel.extent = cell;
    if (sel.unit != Unit::kCell) {
      std::tie(sel.unitFirst, sel.unitLast) = UnitAt(client, sel.unit, cell);
      SelectUnitsTo(client, cell);
    }
    return;
  }
  if (!sel.dragging || client != sel.client) return;
  sel.dragging = false;
  // The next press counts as a further click from here; after a drag it
  // starts a new multi-click.
  sel.clickTime = event.time;
  if (sel.moved) sel.clicks = 0;
  if (!sel.shown) return;
  sel.primary = SelectedText();
  XSetSelectionOwner(x11.display, XA_PRIMARY, client->frame->xWindow, event.time);
}

void SelectionMotion(PmWindow* client, const XMotionEvent& event) {
  if (!sel.dragging || client != sel.client) return;
  const Cell cell = CellAt(client, event.x, event.y);
  sel.moved |= cell != sel.clickCell;
  if (sel.unit != Unit::kCell) {
    SelectUnitsTo(client, cell);
    return;
  }
  if (cell == sel.extent && sel.shown) return;
  if (cell == sel.anchor && !sel.shown) return;
  InvalidateSelectionRows();
  sel.extent = cell;
  sel.shown = true;
  InvalidateSelectionRows();
}

bool CopySelection(Window owner, Time time) {
  if (sel.primary.empty() || owner == 0) return false;
  sel.clipboard = sel.primary;
  XSetSelectionOwner(x11.display, x11.atomClipboard, owner, time);
  return true;
}

bool IsCopyKey(KeySym keysym, unsigned int state) {
  const bool ctrl = (state & ControlMask) != 0, shift = (state & ShiftMask) != 0;
  return (ctrl && shift && (keysym == XK_C || keysym == XK_c)) ||
         (ctrl && !shift && (keysym == XK_Insert || keysym == XK_KP_Insert));
}

Window SelectionOwnerWindow() {
  for (PmWindow* f : LiveFrames())
    if (f->xWindow != 0 && f->client == sel.client) return f->xWindow;
  return 0;
}

void SelectionRequested(const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = request.display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = None;
  const std::string* text = request.selection == XA_PRIMARY           ? &sel.primary
                            : request.selection == x11.atomClipboard ? &sel.clipboard
                                                                     : nullptr;
  // Old clients name no property: the target is the property then.
  const Atom property = request.property != None ? request.property : request.target;
  if (text != nullptr && !text->empty()) {
    if (request.target == x11.atomTargets) {
      Atom targets[] = {x11.atomTargets, x11.atomUtf8, XA_STRING};
      XChangeProperty(x11.display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(targets), 3);
      reply.property = property;
    } else if (request.target == x11.atomUtf8 || request.target == XA_STRING) {
      const std::string data = request.target == x11.atomUtf8 ? ToUtf8(*text) : ToLatin1(*text);
      XChangeProperty(x11.display, request.requestor, property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
      reply.property = property;
    }
  }
  XSendEvent(x11.display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

void SelectionCleared(const XSelectionClearEvent& clear) {
  // A press gives PRIMARY up itself, and the server's notice of that may
  // come while the next selection is being made (nothing offered yet: it is
  // not the one lost), or after its release took PRIMARY again (the server
  // still has us as the owner: the notice is about the older change).
  const Window owner = SelectionOwnerWindow();
  if (owner != 0 && XGetSelectionOwner(x11.display, clear.selection) == owner) return;
  if (clear.selection == XA_PRIMARY && !sel.primary.empty()) {
    // Another program selected something: ours goes, as in any X terminal.
    HideSelection();
    sel.primary.clear();
  } else if (clear.selection == x11.atomClipboard) {
    sel.clipboard.clear();
  }
}
