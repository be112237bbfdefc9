// The console text device: control bytes and wrapping, the 128-byte stream
// buffer and its pass-on points, the type-ahead buffer and line editing.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/console_fixture.h"

namespace {

using ConsoleTextDevice = ConsoleTest;

// Each case starts on a cleared console, so its expected rows and cursor are absolute positions.
// All of its writes run before the first check, so a case with two writes also tests what carries
// over from one write to the next.
TEST_F(ConsoleTextDevice, WriteInterpretsControlBytesAndWrapsAtTheLastColumn) {
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    std::vector<std::string> rows;  // rows 0.. with trailing blanks cut; the rest blank
    // The cursor after the last write, counted from 0. With eighty + "\r\n" the 80th character
    // already moves it to column 0 of row 1, the CR takes it on to row 2, and the LF changes
    // nothing: 0, 2.
    std::int32_t col, row;
    int alarms;
  };
  const std::string eighty(80, 'w');
  const Case cases[] = {
      {"CR breaks, LF is ignored", {"AB\r\nX"}, {"AB", "X"}, 1, 1, 0},
      {"80th character wraps, the CR adds an empty row", {eighty + "\r\n"}, {eighty, ""}, 0, 2, 0},
      {"81 characters wrap the last one", {eighty + "z"}, {eighty, "z"}, 1, 1, 0},
      {"BS blanks the cell before the cursor", {"ABC\bX"}, {"ABX"}, 3, 0, 0},
      {"BS at column 0 does nothing", {"\bA"}, {"A"}, 1, 0, 0},
      {"BS never crosses to the previous row", {"AB\r", "\b\bC"}, {"AB", "C"}, 1, 1, 0},
      {"BS erases back to column 0", {"AB\b\b\b"}, {""}, 0, 0, 0},
      {"BS in a later write erases an already drawn cell", {"ABCD", "\b\b"}, {"AB"}, 2, 0, 0},
      {"TAB, LF, FF, ESC, Ctrl-Z and NUL are ignored", {std::string("A\tB\nC\fD\x1b\x1a") + '\0' + "E"}, {"ABCDE"}, 5,
       0, 0},
      {"BEL sounds the note and stores nothing", {"A\aB\a"}, {"AB"}, 2, 0, 2},
      {"bytes 0x80 to 0xFE are printable", {"\x80\xDB\xE9\xFE"}, {"\x80\xDB\xE9\xFE"}, 4, 0, 0},
      {"a write continues where the last one stopped", {"AB", "CD\r", "EF"}, {"ABCD", "EF"}, 2, 1, 0},
  };
  OpenWindow();
  for (const Case& c : cases) {
    ClearConsole();
    // The alarm count runs on from case to case, so a case is judged by the difference.
    const int alarmsBefore = PmTestAlarmCount();
    for (const std::string& w : c.writes) Write(w);
    // Goes through all rows of the buffer, not just the listed ones, so that a character stored in
    // a wrong row fails the case too.
    for (std::int32_t r = 0; r < console.screen.screenRows; ++r) {
      const std::string expected = r < static_cast<std::int32_t>(c.rows.size()) ? c.rows[r] : "";
      EXPECT_EQ(RowText(r), expected) << c.name << ": row " << r;
    }
    EXPECT_EQ(console.screen.cursorCol, c.col) << c.name;
    EXPECT_EQ(console.screen.cursorRow, c.row) << c.name;
    EXPECT_EQ(PmTestAlarmCount() - alarmsBefore, c.alarms) << c.name;
    ExpectScreenShowsBuffer(c.name);
  }
}

TEST_F(ConsoleTextDevice, WriteOfNothingCreatesTheWindowAndFollowsTheCursor) {
  // OpenWindow is not called first: the empty write itself has to create the window, although it
  // has nothing to draw.
  ConsoleWrite("", 0);
  ASSERT_TRUE(console.win.consoleReady) << "the first output creates the window";
  ASSERT_NE(console.win.frameWindow, nullptr);
  EXPECT_EQ(RowText(0), "");
  EXPECT_EQ(console.screen.cursorCol, 0);

  PumpMessages();
  ResizeFrame(240, 160);  // 30 x 10 cells
  // The cursor is moved by hand, past the 30 x 10 cells in view, so that the empty write is what
  // brings the view after it.
  console.screen.cursorRow = 20;
  console.screen.cursorCol = 40;
  ConsoleWrite("", 0);
  // The view moves just far enough to hold the cursor in its last row and column: 20 - 10 + 1 = 11
  // and 40 - 30 + 1 = 11.
  EXPECT_EQ(console.view.viewRow, 11);
  EXPECT_EQ(console.view.viewCol, 11);

  console.settings.followOutput = false;
  // Row 0, column 0 lies outside a view that starts at 11,11, so a view that still followed the
  // cursor would have to move here.
  console.screen.cursorRow = 0;
  console.screen.cursorCol = 0;
  ConsoleWrite("", 0);
  EXPECT_EQ(console.view.viewRow, 11) << "without followOutput the view stays";
  EXPECT_EQ(console.view.viewCol, 11);
}

TEST_F(ConsoleTextDevice, StreamPassesItsBufferOnWhenFullAndAtEveryFlushAndNeverPumps) {
  OpenWindow();
  SpyOnClient();
  std::ostream out(nullptr);
  BindToConsole(out);

  // A message waits: writing and flushing draw, but only the pump takes it.
  WinPostMsg(console.win.clientWindow, WM_TIMER, 7, 0);
  // The stream's buffer is still empty here. The waiting WM_TIMER is the probe for the rest of the
  // test: the spy sees it as soon as something pumps the queue.
  out.flush();
  EXPECT_TRUE(SpiedOf(console.win.clientWindow, WM_TIMER).empty()) << "an empty flush pumped the messages";

  out << std::string(128, 'a');
  EXPECT_EQ(console.screen.cursorCol, 0) << "128 bytes fit the buffer and are held";
  EXPECT_EQ(RowText(0), "");
  EXPECT_TRUE(SpiedOf(console.win.clientWindow, WM_TIMER).empty());

  // The 128 held bytes go out and fill row 0 with 80 characters and row 1 with the other 48, so
  // the cursor stands at 48. The 'b' itself stays in the buffer; had it been drawn, the column
  // would be 49.
  out << 'b';
  EXPECT_EQ(console.screen.cursorRow, 1) << "the 129th byte passes the full buffer on";
  EXPECT_EQ(console.screen.cursorCol, 48);
  EXPECT_TRUE(SpiedOf(console.win.clientWindow, WM_TIMER).empty()) << "passing on pumped the messages";

  // The flush sends the held 'b' together with the line end: 'b' lands in column 48 of row 1, the
  // CR moves to row 2 and the LF is ignored.
  out << "\r\n" << std::flush;
  EXPECT_EQ(RowText(0), std::string(80, 'a'));
  EXPECT_EQ(RowText(1), std::string(48, 'a') + "b");
  EXPECT_EQ(console.screen.cursorRow, 2);
  EXPECT_EQ(console.screen.cursorCol, 0);
  EXPECT_TRUE(SpiedOf(console.win.clientWindow, WM_TIMER).empty()) << "a flush pumped the messages";
  PumpConsoleMessages();
  EXPECT_EQ(SpiedOf(console.win.clientWindow, WM_TIMER).size(), 1u) << "the pump takes what waits";
  ExpectScreenShowsBuffer();
}

TEST_F(ConsoleTextDevice, TypeAheadHoldsSixtyFourKeysInTheirOrder) {
  OpenWindow();
  // 10 digits, 52 letters and 3 signs make one key more than the type-ahead buffer holds. No
  // character occurs twice, so a swapped or lost key shows in the comparison.
  const std::string typed = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+-*";  // 65 keys
  ASSERT_EQ(typed.size(), 65u);
  for (char ch : typed)
    ASSERT_TRUE(PmTestInjectKey(console.win.clientWindow, PmTestKey::none, static_cast<unsigned char>(ch), 0, false));
  // The injected keys wait as messages until PollKeys moves them into the type-ahead buffer, so
  // the count is meaningful only after this call.
  EXPECT_TRUE(PollKeys());
  ASSERT_EQ(console.screen.typeAheadCount, 64) << "the 65th key is lost";
  EXPECT_EQ(std::string(console.screen.typeAhead, 64), typed.substr(0, 64));

  // The oldest key comes out first, which frees one place; the '!' injected next takes it and
  // brings the count back to 64.
  EXPECT_EQ(WaitKey(), '0');
  EXPECT_EQ(console.screen.typeAheadCount, 63);
  ASSERT_TRUE(PmTestInjectKey(console.win.clientWindow, PmTestKey::none, '!', 0, false));
  EXPECT_TRUE(PollKeys());
  EXPECT_EQ(console.screen.typeAheadCount, 64) << "after a key was taken the next one is stored";

  std::string taken;
  while (console.screen.typeAheadCount > 0) taken += WaitKey();
  // Characters 1 to 63 are '1' up to '-'. The '*' at position 64 was dropped when the buffer was
  // full and does not come back once there is room.
  EXPECT_EQ(taken, typed.substr(1, 63) + "!");
  EXPECT_FALSE(PollKeys());
}

TEST_F(ConsoleTextDevice, ReadLineEditsEchoesAndEndsTheLine) {
  struct Case {
    const char* name;
    std::string typed;
    // The size given to ConsoleReadLine, with two bytes kept for CR and LF: 6 leaves room for 4
    // characters. In "abcde\bf\r" the 'e' is dropped, BS then removes the 'd', and 'f' takes its
    // place, which gives "abcf".
    std::int32_t capacity;
    bool ctrlZ;
    std::string stored;
    std::string echoed;  // row 0 after the prompt "> "
    // A CR ends the echo on the next row, at 0, 1. Ctrl-Z echoes nothing, so there the cursor
    // stays behind "> ab", at 4, 0.
    std::int32_t col, row;
  };
  const Case cases[] = {
      {"plain line", "abc\r", 128, false, "abc\r\n", "> abc", 0, 1},
      {"BS deletes the last character", "ab\bc\r", 128, false, "ac\r\n", "> ac", 0, 1},
      {"BS on an empty line echoes nothing", "\b\bx\r", 128, false, "x\r\n", "> x", 0, 1},
      {"more BS than characters stops at the prompt", "ab\b\b\bc\r", 128, false, "c\r\n", "> c", 0, 1},
      {"beyond capacity - 2 characters are dropped", "abcdefg\r", 6, false, "abcd\r\n", "> abcd", 0, 1},
      {"capacity 2 holds only the line end", "ab\r", 2, false, "\r\n", ">", 0, 1},
      {"a dropped character can be replaced after BS", "abcde\bf\r", 6, false, "abcf\r\n", "> abcf", 0, 1},
      {"other control bytes are ignored", "a\tb\x1b\n\x01\r", 128, false, "ab\r\n", "> ab", 0, 1},
      {"Ctrl-Z ends the line without echo or LF", "ab\x1a", 128, true, "ab\x1a", "> ab", 4, 0},
      {"Ctrl-Z is ignored unless it ends input", "a\x1a" "b\r", 128, false, "ab\r\n", "> ab", 0, 1},
      {"bytes above 0x7F are characters", "\xE9\xDB\r", 128, false, "\xE9\xDB\r\n", "> \xE9\xDB", 0, 1},
  };
  OpenWindow();
  for (const Case& c : cases) {
    ClearConsole();
    // The setting outlives a case, so it is set for every one, also where Ctrl-Z is not typed.
    console.settings.ctrlZEndsInput = c.ctrlZ;
    Write("> ");
    // The whole line is queued before the read starts, its ending key included, so ConsoleReadLine
    // finds what it needs and does not have to wait.
    for (char ch : c.typed) QueueKey(ch);
    char buffer[130];
    const std::int32_t n = ConsoleReadLine(buffer, c.capacity);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), c.stored) << c.name;
    EXPECT_EQ(console.screen.typeAheadCount, 0) << c.name;
    // RowText cuts trailing blanks, which is why the prompt alone reads ">" in the case with
    // capacity 2.
    EXPECT_EQ(RowText(0), c.echoed) << c.name;
    EXPECT_EQ(RowText(1), "") << c.name;
    EXPECT_EQ(console.screen.cursorCol, c.col) << c.name;
    EXPECT_EQ(console.screen.cursorRow, c.row) << c.name;
    ExpectScreenShowsBuffer(c.name);
  }
}

TEST_F(ConsoleTextDevice, ReadBringsTheViewBackToTheCursorFirst) {
  OpenWindow();
  ResizeFrame(320, 160);  // 40 x 10
  FillRows();
  ScrollViewTo(0, 0);  // the user looked back
  QueueKey('x');
  EXPECT_EQ(WaitKey(), 'x');
  // The cursor ends up in the last of the 40 visible columns.
  EXPECT_EQ(console.view.viewCol, console.screen.cursorCol - 40 + 1);
  // The lowest position the view can take: 24 buffer rows less the 10 in view.
  EXPECT_EQ(console.view.viewRow, 14);
  ExpectScreenShowsBuffer();
}

// Feeds bytes to standard input for the life of the object.
class StandardInputFeed {
 public:
  // The bytes are written before anyone reads them, so they have to fit into the pipe's own
  // buffer; a longer text would block here for good.
  explicit StandardInputFeed(const std::string& bytes) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // With the writing end closed, a reader that has used up the bytes meets the end of input
    // instead of waiting for more.
    close(fds[1]);
    // The old standard input has to be duplicated first, since dup2 closes descriptor 0 before it
    // reuses the number.
    saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
  }
  ~StandardInputFeed() {
    dup2(saved, 0);
    close(saved);
  }
  // A copy would restore and close the same saved descriptor a second time.
  StandardInputFeed(const StandardInputFeed&) = delete;
  StandardInputFeed& operator=(const StandardInputFeed&) = delete;

 private:
  int saved = -1;
};

TEST_F(ConsoleTextDevice, InputStreamReadsAtMost126CharactersAndTheLineEnd) {
  OpenWindow();
  // Without a display nobody can type into the window: a read that finds no
  // key typed ahead takes the terminal's keys (LF read as CR).
  const std::string line = std::string(60, 'k') + std::string(70, 'm');
  StandardInputFeed feed(line + "\nnext\n");
  std::istream in(nullptr);
  BindToConsole(in);
  std::string got;
  std::getline(in, got, '\n');
  EXPECT_EQ(got, line.substr(0, 126) + "\r") << "126 characters, CR, then LF ends getline";
  EXPECT_EQ(RowText(0), line.substr(0, 80));
  // 80 of the 126 characters fill row 0 and 46 go to row 1. The four dropped ones are not echoed.
  EXPECT_EQ(RowText(1), line.substr(80, 46)) << "only the stored characters are echoed";
  EXPECT_EQ(console.screen.cursorRow, 2);
  EXPECT_EQ(console.screen.cursorCol, 0);

  // The four characters beyond the limit were discarded with their line and do not turn up in
  // front of "next".
  std::getline(in, got, '\n');
  EXPECT_EQ(got, "next\r") << "the next line is read afresh";
  ExpectScreenShowsBuffer();
}

TEST_F(ConsoleTextDevice, ReadAtTheEndOfTerminalInputEndsTheLine) {
  OpenWindow();
  // No line end follows "ab". The read meets the end of the input after the 'b' and supplies CR
  // and LF itself.
  StandardInputFeed feed("ab");
  char buffer[128];
  const std::int32_t n = ConsoleReadLine(buffer, 128);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "ab\r\n");
}

using ConsoleTextDeviceDeathTest = ConsoleTextDevice;

// Standard output joins standard error, so that a death test sees both.
void OutputToErrorStream() {
  // Text still held by stdio would otherwise come out after the switch, on the error stream, and
  // spoil the expected output.
  std::fflush(stdout);
  dup2(2, 1);
}

// The terminal form keeps no screen buffer and makes, paints and pumps no
// window: the window layer sees nothing of its output.
TEST_F(ConsoleTextDeviceDeathTest, WithoutADisplayTheTerminalShowsTheOutputAsLines) {
  // The statement runs in a child process, so the change of form and the redirected output do not
  // reach other tests. The CR ends a line; LF, BEL, TAB and Ctrl-Z leave no trace, so "X", "Y" and
  // the later "Z" join to "XYZ".
  EXPECT_EXIT(
      {
        OutputToErrorStream();
        SetConsoleForm(ConsoleForm::terminal);
        OpenConsoleWindow();
        Write("AB\r\nX\a\tY\x1a");
        Write("Z\r");
        PumpConsoleMessages();
        FlushConsoleStream();  // no terminal here: the lines wait until then
        std::fprintf(stderr, "|ready=%d buffer=%d alarms=%d\n", console.win.consoleReady ? 1 : 0,
                     console.screen.cellBuffer != nullptr ? 1 : 0, PmTestAlarmCount());
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "^AB\nXYZ\n\\|ready=0 buffer=0 alarms=0\n$");
}

TEST_F(ConsoleTextDeviceDeathTest, WindowThatCannotBeMadeIsNotTriedAgain) {
  // The first write fails to make a window because the class is not registered. The class exists
  // by the second write, so a new attempt could succeed; ready=0 shows that none was made. Both
  // lines still reach the terminal.
  EXPECT_EXIT(
      {
        OutputToErrorStream();
        PmTestReset();
        console.win.anchorBlock = WinInitialize(0);
        console.win.messageQueue = WinCreateMsgQueue(console.win.anchorBlock, 0);
        Write("one\r");  // no window class: no window
        WinRegisterClass(console.win.anchorBlock, windowClassName, ConsoleWindowProc, CS_SIZEREDRAW, 0);
        Write("two\r");
        FlushConsoleStream();
        std::fprintf(stderr, "ready=%d\n", console.win.consoleReady ? 1 : 0);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "^one\ntwo\nready=0\n$");
}

}  // namespace
