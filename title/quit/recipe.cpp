/*
 * Patches the retail files by fixed offsets: it checks the bytes it expects, clones existing menu
 * items into new ones, links them into their neighbours' layouts, raises the counts and adds the
 * texts the new items refer to. ApplyQuitRecipe drives the work: the front-end map, then the pause
 * menu, then the options menu of the same game data, then the language files. The offsets are
 * those of the retail files, so within a file the order matters: checks and same-length edits come
 * before an insertion that would shift them, and later steps use positions below earlier
 * insertions. A failed check throws PatchError, which leaves the buffers as far edited as they
 * were by then.
 */
#include "title/quit/recipe.h"

#include <bit>
#include <fmt/format.h>

namespace corvale::quit::data {

// The French question's no-break space is written as the character itself.
const std::array<QuitTexts, 5> kQuitTexts = {{
    {"eng", "Quit Game", "Are you sure you want to quit to the desktop?  All unsaved data will be lost.",
     "Quit to Desktop", "PC Settings"},
    {"fre", "Quitter le jeu",
     "Voulez-vous vraiment quitter vers le bureau\u00A0? Toute donnée non sauvegardée sera perdue.",
     "Quitter vers le bureau", "Paramètres PC"},
    {"ger", "Spiel beenden", "Spiel wirklich beenden? Alle ungespeicherten Daten gehen verloren.", "Spiel beenden",
     "PC-Einstellungen"},
    {"ita", "Esci dal gioco", "Uscire dal gioco? Tutti i dati non salvati andranno perduti.", "Esci al desktop",
     "Impostazioni PC"},
    {"spa", "Salir del juego", "¿Seguro que deseas salir al escritorio?  Se perderán los datos no guardados.",
     "Salir al escritorio", "Ajustes de PC"},
}};

namespace {

// These go into text references as the word after the table's eight id bytes, so 856 is written
// there as 00000358.
constexpr std::uint32_t kTableA = 856;
constexpr std::uint32_t kTableB = 756;
constexpr std::uint32_t kTableC = 1196;

// Reads a big-endian word. The bound is tested by subtraction, so a huge pos cannot wrap round and
// pass; fewer than four bytes left throws the label.
std::uint32_t U32(const Bytes& bytes, std::uint64_t pos, std::string_view label) {
  if (pos > bytes.size() || bytes.size() - pos < 4) throw PatchError(std::string(label));
  return (std::uint32_t{bytes[pos]} << 24) | (std::uint32_t{bytes[pos + 1]} << 16) |
         (std::uint32_t{bytes[pos + 2]} << 8) | std::uint32_t{bytes[pos + 3]};
}

void Expect32(const Bytes& bytes, std::uint64_t pos, std::uint32_t value, std::string_view label) {
  if (U32(bytes, pos, label) != value) throw PatchError(std::string(label));
}

void ExpectByte(const Bytes& bytes, std::uint64_t pos, std::uint8_t value, std::string_view label) {
  if (pos >= bytes.size() || bytes[pos] != value) throw PatchError(std::string(label));
}

// The read comes first for its bounds check: a position too near the end throws before a byte is
// written.
void Set32(Bytes& bytes, std::uint64_t pos, std::uint32_t value) {
  (void)U32(bytes, pos, "write past the end");
  bytes[pos] = static_cast<std::uint8_t>(value >> 24);
  bytes[pos + 1] = static_cast<std::uint8_t>(value >> 16);
  bytes[pos + 2] = static_cast<std::uint8_t>(value >> 8);
  bytes[pos + 3] = static_cast<std::uint8_t>(value);
}

void ExpectSize(const Bytes& bytes, std::uint64_t size, std::string_view label) {
  if (bytes.size() != size) throw PatchError(std::string(label));
}

// The run has to lie whole inside [from, to); one that starts inside and ends past it does not
// count.
bool Contains(const Bytes& bytes, std::uint64_t from, std::uint64_t to, const Bytes& run) {
  return FindFirst(bytes, from, to, run).has_value();
}

// A clone is re-based on where it goes, then inserted there.
void InsertClone(Bytes& file, std::uint64_t at, const Bytes& clone) {
  // A clone's inner references count from its own first byte. With at = 1000, a target of 32
  // becomes 1032, which is where that byte lies once the clone is in the file.
  InsertBytes(file, at, CopySlice(clone, 0, clone.size(), at));
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One new item of the items table: where its template lies and goes, the
// names, handles, layout runs and labels.
struct ItemRow {
  std::uint64_t template_start, template_end, insert_at;
  const char* template_name;
  const char* new_name;
  std::uint32_t template_handle, new_handle;
  const char* layout_retail;
  const char* layout_patched;
  Bytes label_retail, label_patched;
};

// Turns the hex texts into bytes and copies the rest. The layout values and has_dialog keep their
// defaults, so callers that need them set them afterwards.
MenuItemSpec Spec(const ItemRow& row) {
  MenuItemSpec spec;
  spec.template_start = row.template_start;
  spec.template_end = row.template_end;
  spec.insert_at = row.insert_at;
  spec.template_name = row.template_name;
  spec.new_name = row.new_name;
  spec.template_handle = row.template_handle;
  spec.new_handle = row.new_handle;
  spec.layout_retail = ParseHexBytes(row.layout_retail);
  spec.layout_patched = ParseHexBytes(row.layout_patched);
  spec.label_retail = row.label_retail;
  spec.label_patched = row.label_patched;
  return spec;
}

// Sets one layout value; those left unset keep what the file has.
LayoutValues SecondValue(std::uint32_t value) {
  LayoutValues values;
  values.second = value;
  return values;
}

// The last four bytes are a reference marker, so the word that follows this header in a file is
// the reference's target.
const Bytes kShowDialogHeader = {0x00, 0x00, 0x00, 0x8A, 0xBB, 0xBB, 0xBB, 0xBB};

// Adds "QuitGame" after the items of the main menu and returns where its ShowDialog op lies in the
// patched map.
std::uint32_t FrontEndMap(Bytes& map) {
  ExpectSize(map, 38'374'376, "front end map size");
  // Of these two counts only the first is raised below. The 12 stays, whereas its counterparts in
  // PauseMenu and OptionsMenu go up by one: here one widget is removed as one comes in.
  Expect32(map, 6'161'489, 4, "front end counts");
  Expect32(map, 5'367'061, 12, "front end counts");

  MenuItemSpec spec = Spec({6'576'568, 6'577'432, 6'584'448, "Options", "QuitGame", 0x5C3D0006, 0x618F000A,
                            "25c3000130d3000025c3000125c30001", "6a69000b25c300016a69000b6a69000b",
                            MakeTextRef(kTextTableA, kTableA, 421, 2), MakeTextRef(kTextTableA, kTableA, 20849, 12)});
  spec.layout.first = 0x00000000;
  spec.layout.second = 0xBF800000;  // -1.0
  spec.has_dialog = true;
  // The clone is taken while the map is still retail and is held aside until the end, so the edits
  // in between can use retail offsets.
  const ClonedItem clone = CloneMenuItem(map, spec);

  // A layout run is four 32-bit handles. Here and in "Credits" the new item's handle, 618f000a,
  // takes the place of one neighbour, which links the item in between the two.
  EditLayout(map, 6'577'436, 6'584'444, ParseHexBytes("6a69000b5c3d00060000000000000000"),
             ParseHexBytes("618f000a5c3d00060000000000000000"), {}, "New");
  EditLayout(map, 6'163'488, 6'576'564, ParseHexBytes("5c3d00066a69000b5c3d00065c3d0006"), {},
             SecondValue(0xC0400000), "Select Map");  // -3.0
  EditLayout(map, 6'161'500, 6'163'480, ParseHexBytes("30d3000025c3000130d3000030d30000"),
             ParseHexBytes("30d30000618f000a30d3000030d30000"), SecondValue(0xC0000000), "Credits");  // -2.0

  ExpectByte(map, 5'764'812, 5, "frame scale");
  Expect32(map, 5'764'845, 0x3F8CCCCD, "frame scale");  // 1.1
  Set32(map, 5'764'845, 0x3FD9999A);                   // 1.7

  ExpectByte(map, 5'367'380, 5, "footer position");
  // The value lies nine bytes past the byte 5, the same distance as layout.third in PauseMenu. It
  // is checked as a range, not as exact bits, then lowered by 72: -196.5 would become -268.5.
  const float footer = std::bit_cast<float>(U32(map, 5'367'389, "footer position"));
  if (!(footer > -197.0f && footer < -196.0f)) throw PatchError("footer position");
  Set32(map, 5'367'389, std::bit_cast<std::uint32_t>(footer - 72.0f));

  Expect32(map, 4'777'040, 13'652, "main menu instance size");
  // Grows by 4'096, as do the pause and options instance sizes for their one new item.
  Set32(map, 4'777'040, 17'748);

  const std::string widget = fmt::format("{} widget", "Btn_Debug");
  Expect32(map, 6'585'092, 0x6111CCDB, widget);
  const Bytes name = Concat(ParseHexBytes("00000024"), Concat(Bytes{'B', 't', 'n', '_', 'D', 'e', 'b', 'u', 'g'}, {0}));
  // The name is searched with its length word in front and its zero byte behind, so a longer name
  // that merely contains it does not match.
  if (!Contains(map, 6'585'092, 6'585'156, name)) throw PatchError(widget);
  Expect32(map, 6'586'132, 0xBEBEBEBE, widget);
  Expect32(map, 5'367'245, 8, widget);
  // The 1'044 bytes run from the widget's first word through the object marker at 6'586'132, 1'040
  // bytes further on. They lie above the insertion point, so insert_at still holds after the
  // removal.
  RemoveBytes(map, 6'585'092, 1'044);
  Set32(map, 5'367'245, 7);

  Set32(map, 6'161'489, 5);
  InsertClone(map, spec.insert_at, clone.bytes);
  return static_cast<std::uint32_t>(spec.insert_at + clone.show_dialog_offset);
}

// Checks that the op at header shows the yes/no dialog: the header must be exactly there, and the
// first dialog id within 272 bytes must be at dialog_id_at.
void ExpectShowDialogOfYesNo(const Bytes& game, std::uint64_t header, std::uint64_t dialog_id_at,
                             std::string_view label) {
  if (FindFirst(game, header, header + 8, kShowDialogHeader) != header) throw PatchError(std::string(label));
  const Bytes id(kYesNoDialogId.begin(), kYesNoDialogId.end());
  if (FindFirst(game, header, header + 272, id) != dialog_id_at) throw PatchError(std::string(label));
}

// Clones "Restart" into "QuitToDesktop", gives it the quit question and no YES actions, and
// returns its ShowDialog position. That position holds only until OptionsMenu inserts its item
// lower in the file.
std::uint32_t PauseMenu(Bytes& game) {
  ExpectSize(game, 68'676'540, "game data size");
  const Bytes default_text = MakeTextRef(kTextTableB, kTableB, 14131, 4);
  const Bytes question = MakeTextRef(kTextTableA, kTableA, 20851, 13);
  // The dialog's default text is changed in the game data here; the clone carries its own copy of
  // that text, which is replaced separately below.
  ReplaceUnique(game, 11'085'600, 11'085'868, default_text, question, "DG_YesNo default text");
  Expect32(game, 11'086'244, 0xC9895DEF, "DG_YesNo answers");
  Expect32(game, 11'090'728, 0xC9895DEF, "DG_YesNo answers");
  Expect32(game, 39'609'405, 6, "pause counts");
  Expect32(game, 39'603'788, 12, "pause counts");

  const Bytes quit_layout = ParseHexBytes("1b3b0008047b0009000000001b3b0008");
  const auto q = FindFirst(game, 40'006'040, 40'232'204, quit_layout);
  if (!q) throw PatchError("Quit layout");
  ExpectByte(game, *q + 20, 5, "Quit layout");

  MenuItemSpec spec = Spec({40'232'208, 40'235'624, 40'236'488, "Restart", "QuitToDesktop", 0x1B3B0008, 0x5175000C,
                            "047b00092cd1000a047b0009047b0009", "2cd1000a047b0009000000002cd1000a",
                            MakeTextRef(kTextTableB, kTableB, 9895, 1), MakeTextRef(kTextTableB, kTableB, 20853, 7)});
  // First and third are taken from the Quit item, whose layout run starts at q. They must be read
  // before that run is edited; the second value stays as it is in Restart.
  spec.layout.first = U32(game, *q + 21, "Quit layout");
  spec.layout.third = U32(game, *q + 29, "Quit layout");
  ClonedItem clone = CloneMenuItem(game, spec);
  Bytes& item = clone.bytes;
  ReplaceUnique(item, 0, item.size(), default_text, question, "question");

  // The confirmation's YES action list is emptied: the host acts on YES.
  const auto actions = FindFirst(item, 0, item.size(), ParseHexBytes("0000000500000073BBBBBBBB"));
  if (!actions || *actions < 12 || !Contains(item, *actions - 12, *actions - 8, ParseHexBytes("BBBBBBBB"))) {
    throw PatchError("YES actions");
  }
  // The list's count, 5, lies at a. The reference that spans the list starts at a - 12, and its
  // target word at a - 8 counts from the start of the clone.
  const std::uint64_t a = *actions;
  const std::uint64_t end = U32(item, a - 8, "YES actions");
  if (end <= a - 12 || end + 4 > item.size() || U32(item, end, "YES actions") != 0xBEBEBEBE) {
    throw PatchError("YES actions");
  }
  // Keeps the unsigned length end - a - 4 from wrapping round when the marker lies before the
  // list's first entry.
  if (end < a + 4 || U32(item, end, "YES actions end") != 0xBEBEBEBE) throw PatchError("YES actions end");
  // The count word stays and the entries up to the end marker go. RemoveBytes also moves the
  // reference's target from end to a + 4, where the marker now lies.
  RemoveBytes(item, a + 4, end - a - 4);
  Set32(item, a, 0);

  EditLayout(game, 40'006'040, 40'232'204, quit_layout, ParseHexBytes("1b3b00085175000c000000001b3b0008"), {},
             "Quit");
  EditLayout(game, 40'235'624, 40'236'488, ParseHexBytes("2cd1000a1b3b00080000000000000000"),
             ParseHexBytes("5175000c1b3b00080000000000000000"), {}, "Options");
  Set32(game, 39'603'788, 13);
  Expect32(game, 10'165'016, 14'280, "pause instance size");
  Set32(game, 10'165'016, 18'376);
  InsertClone(game, spec.insert_at, item);
  Set32(game, 39'609'405, 7);

  constexpr std::string_view kPauseShows = "pause Quit / Restart ShowDialog(DG_YesNo)";
  // Both positions are below the insertion at 40'236'488, so the retail offsets still hold here.
  ExpectShowDialogOfYesNo(game, 40'006'220, 40'006'480, kPauseShows);
  ExpectShowDialogOfYesNo(game, 40'232'392, 40'232'652, kPauseShows);
  Expect32(game, 11'084'588, 0x77, "DG_YesNo switch handler");
  Expect32(game, 11'084'592, 0xBBBBBBBB, "DG_YesNo switch handler");
  // The op lies 184 bytes into the clone, just as Restart's lies at 40'232'208 + 184 = 40'232'392;
  // 40'236'488 + 184 gives 40'236'672.
  if (spec.insert_at + clone.show_dialog_offset != 40'236'672) throw PatchError("Quit to Desktop position");
  return 40'236'672;
}

// Gives the PC Settings item's position and the bytes the Options part added.
std::pair<std::uint32_t, std::uint64_t> OptionsMenu(Bytes& game) {
  Expect32(game, 11'180'553, 10, "options counts");
  Expect32(game, 11'173'556, 28, "options counts");
  Expect32(game, 11'041'724, 37'764, "options counts");
  constexpr std::string_view kEvaluation = "Controller Layout evaluation";
  Expect32(game, 11'228'604, 0x76, kEvaluation);
  Expect32(game, 11'228'608, 0xBBBBBBBB, kEvaluation);
  Expect32(game, 11'228'612, 13'131'380, kEvaluation);
  Expect32(game, 13'131'380, 0xBEBEBEBE, kEvaluation);
  constexpr std::string_view kPauseOptions = "pause Options ShowDialog";
  Expect32(game, 40'235'808, 0x8A, kPauseOptions);
  Expect32(game, 40'235'812, 0xBBBBBBBB, kPauseOptions);
  Expect32(game, 40'236'248, 0xBEBEBEBE, kPauseOptions);
  if (!Contains(game, 40'235'808, 40'236'252, Concat(MakeDialogRef(kOptionsDialogId, 23784), {0}))) {
    throw PatchError(std::string(kPauseOptions));
  }

  const MenuItemSpec spec =
      Spec({11'227'060, 13'159'096, 13'159'096, "ControllerLayout", "PcSettings", 0x14AD000D, 0x5177001C,
            "6a3b0007000000006a3b00076a3b0007", "14ad000d0000000014ad000d14ad000d",
            MakeTextRef(kTextTableC, kTableC, 977, 14), MakeTextRef(kTextTableA, kTableA, 20855, 14)});
  // Cloned before the template's own layout is edited below; afterwards layout_retail would no
  // longer be found in it.
  Bytes item = CloneMenuItem(game, spec).bytes;
  // The Controller Layout evaluation op, up to and including its object's
  // marker, gives way to a copy of the pause menu's Options ShowDialog op.
  constexpr std::uint64_t kOp = 1'544;
  // The op starts at 11'227'060 + 1'544 = 11'228'604 and its marker ends at 13'131'384, which
  // makes 1'902'780 bytes.
  RemoveBytes(item, kOp, 1'902'780);
  // The 444 copied bytes are based at kOp, so their references count from the start of the item
  // like the rest of it; InsertClone then moves them all to file positions.
  InsertBytes(item, kOp, CopySlice(game, 40'235'808, 40'236'252, kOp));
  if (FindFirst(item, 0, item.size(), kShowDialogHeader) != kOp) throw PatchError("PC Settings ShowDialog");

  const std::uint64_t before = game.size();
  EditLayout(game, 11'227'060, 13'159'096, spec.layout_retail, ParseHexBytes("6a3b00075177001c6a3b00076a3b0007"),
             {}, "Controller Layout");
  EditLayout(game, 11'180'564, 11'180'872, ParseHexBytes("14ad000d19e3000a572f001419e3000a"),
             ParseHexBytes("5177001c19e3000a572f001419e3000a"), {}, "Options filler");
  Set32(game, 11'173'556, 29);
  Set32(game, 11'041'724, 41'860);
  InsertClone(game, spec.insert_at, item);
  Set32(game, 11'180'553, 11);
  // The clone's 1'932'036 bytes lose 1'902'780 and gain 444, so the file grows by 29'700. The op
  // ends up at 13'159'096 + 1'544 = 13'160'640.
  return {static_cast<std::uint32_t>(spec.insert_at + kOp), game.size() - before};
}

}  // namespace

// Expects seven files with the items and six without. The two item positions that need menu_items
// stay 0 when it is off.
ItemPositions ApplyQuitRecipe(std::vector<Bytes>& files, bool menu_items) {
  const std::size_t first_game = menu_items ? 1 : 0;
  if (files.size() != first_game + 1 + kQuitTexts.size()) throw PatchError("input files");
  ItemPositions positions;
  if (menu_items) positions.main_menu_item_pos = FrontEndMap(files[0]);
  Bytes& game = files[first_game];
  if (menu_items) positions.pause_item_pos = PauseMenu(game);
  // With 29'700 bytes added below it, the pause item's op moves from 40'236'672 to 40'266'372.
  const auto [pc_settings, added] = OptionsMenu(game);
  positions.pc_settings_item_pos = pc_settings;
  // The PC Settings item goes in before the pause menu's items.
  if (menu_items) positions.pause_item_pos = static_cast<std::uint32_t>(positions.pause_item_pos + added);
  // The language files must come in the order of kQuitTexts, as they are matched by index alone.
  for (std::size_t i = 0; i < kQuitTexts.size(); ++i) {
    Bytes& loc = files[first_game + 1 + i];
    const QuitTexts& texts = kQuitTexts[i];
    // The last two numbers must equal those in the text references above: 20849 and 12 are what
    // "QuitGame" points to. The last is also the entry count the table must have at that moment,
    // so table A goes 12, 13, 14 in this order and ends at 15.
    AddStringTableEntry(loc, kTextTableA, texts.quit_game, 20849, 12);
    AddStringTableEntry(loc, kTextTableA, texts.question, 20851, 13);
    AddStringTableEntry(loc, kTextTableB, texts.quit_to_desktop, 20853, 7);
    AddStringTableEntry(loc, kTextTableA, texts.pc_settings, 20855, 14);
  }
  return positions;
}

}  // namespace corvale::quit::data
