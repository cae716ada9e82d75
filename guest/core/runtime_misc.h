#pragma once

#include "guest/core/objects.h"
#include "guest/core/stream.h"

// The language table and localised files, the small utility routines of the
// core runtime, system notifications with the event pump, and text documents
// with their name tree.
namespace corvale::guest::core {

// ---------------------------------------------------------------------------
// Language table

inline constexpr u32 kLanguageCount = 12;
inline constexpr u32 kTextFieldMarker = 0xBBBBBBBB;

struct LanguageTable {
  be<u32> vtable;
  be<u32> context;
  char first[256];
  char second[256];
  u8 enabled[kLanguageCount];
  be<u32> value[kLanguageCount];
};
GUEST_SIZE(LanguageTable, 580);
GUEST_OFFSET(LanguageTable, first, 8);
GUEST_OFFSET(LanguageTable, second, 264);
GUEST_OFFSET(LanguageTable, enabled, 520);
GUEST_OFFSET(LanguageTable, value, 532);

// ---------------------------------------------------------------------------
// Notifications

struct HandlerList {
  be<u32> first;
  be<u32> last;
  be<u32> count;
};
GUEST_SIZE(HandlerList, 12);

struct HandlerNode {
  be<u32> handler;
  be<u32> previous;
  be<u32> next;
};
GUEST_SIZE(HandlerNode, 12);

// The handler list of a notification id, or 0 for an id that is not handled.
u32 HandlerListForId(u32 id);

// The title's per-frame system pump: runs the read-failure handler after a
// failed read, polls the notifications; 0 once a shutdown or session switch
// is requested, else 1. The host's pump override runs it.
u32 PumpSystemEvents(Guest& g);

// ---------------------------------------------------------------------------
// Text documents

struct TextTree {
  be<u32> root;
  be<u32> count;
  be<u32> heap;
};
GUEST_SIZE(TextTree, 12);

inline constexpr u32 kTreeKeySize = 32;

struct TextTreeNode {
  char key[kTreeKeySize];
  be<u32> parent;  // bit 0: black
  be<u32> left;
  be<u32> right;
};
GUEST_SIZE(TextTreeNode, 44);
GUEST_OFFSET(TextTreeNode, parent, 32);

struct TextDocument {
  be<u32> first;
  u8 status;
  u8 pad[3];
  TextTree names;
};
GUEST_SIZE(TextDocument, 20);
GUEST_OFFSET(TextDocument, names, 8);

struct TextElement {
  be<u32> vtable;
  be<u32> kind;  // 0 element, 1 attribute
  be<u32> name;  // name-tree node
  be<u32> text;
  be<u32> next;
  be<u32> previous;
  be<u32> attributes;
  be<u32> children;
  be<u32> same_named;  // counted pointer array on the first element of a name
};
GUEST_SIZE(TextElement, 36);
GUEST_OFFSET(TextElement, text, 12);
GUEST_OFFSET(TextElement, next, 16);
GUEST_OFFSET(TextElement, attributes, 24);
GUEST_OFFSET(TextElement, children, 28);
GUEST_OFFSET(TextElement, same_named, 32);

inline constexpr u32 kTextAttributeSize = 24;

namespace address {

inline constexpr u32 kDestroyArrayElements = 0x820902F8;
inline constexpr u32 kCallSlot6OnElements = 0x82090488;
inline constexpr u32 kStrFormat256B = 0x820911E8;
inline constexpr u32 kCloneByType = 0x82090288;
inline constexpr u32 kClearFlagByte = 0x82090210;
inline constexpr u32 kCopyTypeSortText = 0x82093ED8;
inline constexpr u32 kFindFirstOfType = 0x82093E70;
inline constexpr u32 kResolveHandleAt = 0x820910A0;
inline constexpr u32 kListenerRecordConstruct = 0x820918C8;
inline constexpr u32 kListenerRecordSetWord32 = 0x82091900;
inline constexpr u32 kHandlerListClear = 0x82096DD0;
inline constexpr u32 kTextTreeNewNode = 0x82096E80;
inline constexpr u32 kLanguageTableDestroy = 0x820978C8;
inline constexpr u32 kLanguageTableValueAt = 0x82091670;
inline constexpr u32 kLanguageTablePositionOfLanguage = 0x820917D8;
inline constexpr u32 kLanguageTableLanguageAtPosition = 0x82091848;
inline constexpr u32 kObjectList0Link = 0x82091698;
inline constexpr u32 kObjectList0Unlink = 0x82091760;

inline constexpr u32 kLanguageTableConstruct = 0x82094130;
inline constexpr u32 kLanguageTableCopyFrom = 0x820941C8;
inline constexpr u32 kLanguageTableLoad = 0x82099410;
inline constexpr u32 kReadTextField = 0x82098640;
inline constexpr u32 kSelectLanguage = 0x82094F38;
inline constexpr u32 kFindLanguageByName = 0x82094FE8;
inline constexpr u32 kInitLanguage = 0x82097F60;
inline constexpr u32 kFindLocalisedFile = 0x82095058;

inline constexpr u32 kAddNotificationHandler = 0x8209A388;
inline constexpr u32 kPollSystemNotifications = 0x8209A218;
inline constexpr u32 kPumpSystemEvents = 0x8209B248;
inline constexpr u32 kHandlerListAppend = 0x82098910;
inline constexpr u32 kHandlerListNewNode = 0x82096E30;

inline constexpr u32 kTextTreeInsert = 0x8209A4B8;
inline constexpr u32 kTextDocumentFindOrAddAttribute = 0x8209C090;
inline constexpr u32 kTextDocumentResolveStep = 0x8209CC50;
inline constexpr u32 kTextDocumentResolvePath = 0x8209D460;
inline constexpr u32 kTextDocumentSetText = 0x8209D968;
inline constexpr u32 kTextDocumentGetText = 0x8209D9D0;
inline constexpr u32 kTextDocumentCountMatches = 0x8209DA18;
inline constexpr u32 kTextDocumentIsAttributePath = 0x8209DA78;
inline constexpr u32 kTextElementDeletingDestructor = 0x8209B1F8;
inline constexpr u32 kTextElementDestroy = 0x8209A160;
inline constexpr u32 kTextTreeFindOrInsert = 0x82098990;
inline constexpr u32 kTextTreeRotateLeft = 0x82098AE0;
inline constexpr u32 kTextTreeRotateRight = 0x82098BB0;

inline constexpr u32 kClass239Activate = 0x82095170;
inline constexpr u32 kClass239Deactivate = 0x82095190;
inline constexpr u32 kCopyObjectName = 0x820942E0;

}  // namespace address

namespace title {

inline constexpr u32 kLanguageTableVtable = 0x82000CE8;
inline constexpr u32 kLanguageFirstFormat = 0x82000CD0;
inline constexpr u32 kLanguageSecondFormat = 0x82000CC4;
inline constexpr u32 kLocalisedFileFormat = 0x82000D74;  // (root, name, language path text)
inline constexpr u32 kFallbackFileFormat = 0x82000D68;   // (root, name, fallback)
inline constexpr u32 kLanguageOptionText = 0x82000EBC;

inline constexpr u32 kTextElementVtable = 0x82000EF8;
inline constexpr u32 kEmptyText = 0x82000E3C;
inline constexpr u32 kPathNameStop = 0x82001038;
inline constexpr u32 kPathNameSkip = 0x82000E50;
inline constexpr u32 kPathIndexStop = 0x8200103C;
inline constexpr u32 kPathFilterNameStop = 0x82000FE0;
inline constexpr u32 kPathFilterEquals = 0x82000FE8;
inline constexpr u32 kPathFilterQuote = 0x82000C8C;
inline constexpr u32 kPathSeparators = 0x82000EFC;
inline constexpr u32 kPathAttributeStop = 0x82000E3C;

}  // namespace title

namespace globals {

inline constexpr u32 kObjectLists = 0x8243E440;     // u32 heads, one per list (only list 0 is used)
inline constexpr u32 kLanguageTableInUse = 0x8243E454;
inline constexpr u32 kLanguageValue = 0x8243E464;

}  // namespace globals

}  // namespace corvale::guest::core
