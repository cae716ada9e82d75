#pragma once

// Registration and boilerplate of the save-data classes: the creators of the
// seven classes whose getters are bound at their declarations
// (ClassB48D79DF, Class7ABC85D2, SaveDataElement (Class502),
// SessionSaveContext (Class435), WorldEntity (Class140), Class6B1A8F96,
// Class582); the typed holders Class156 and Class713; Class361; three
// forwarding methods and the game session's deleting destructor.
//
// None of these routines but Class361's cast (0x82237A68) and copy
// (0x82237E08) has a known address: they are host functions registered
// nowhere. The getters' cache words, name texts and extra words are not known
// either: each registers by id on every call (the registry answers the
// descriptor it holds). Those of ClassB48D79DF, Class140, Class582, Class713
// and Class361 register their creators' addresses, title data that nothing
// gives (title_data.h): no creator until they are known; the others none.
#include "guest/kit/guest.h"

namespace corvale::guest::script::flow {

// Creators (context, owner) -> the new object, 0 when the allocator at
// +40 of the context gives no memory (nothing is written then). Those of
// ClassB48D79DF, SaveDataElement, Class140, Class6B1A8F96 and Class582 (and
// Class713's and Class361's below) are their creations over the classes'
// tables (`...Over`, the tables first), run over the title's data: while a
// table is not known (title_data.h) they answer 0 without allocating. No
// path of the program runs them over other tables; a test may, to see what
// they make once the tables are known.
u32 ClassB48D79DFCreate(Guest& g, u32 context, u32 owner);
u32 ClassB48D79DFCreateOver(Guest& g, u32 table, u32 record_table, u32 context, u32 owner);
u32 Class7ABC85D2Create(Guest& g, u32 context, u32 owner);
u32 SaveDataElementCreate(Guest& g, u32 context, u32 owner);
u32 SaveDataElementCreateOver(Guest& g, u32 table, u32 context, u32 owner);
u32 SessionSaveContextCreate(Guest& g, u32 context, u32 owner);
u32 Class140Create(Guest& g, u32 context, u32 owner);
u32 Class140CreateOver(Guest& g, u32 table, u32 context, u32 owner);
u32 Class6B1A8F96Create(Guest& g, u32 context, u32 owner);
u32 Class6B1A8F96CreateOver(Guest& g, u32 table, u32 context, u32 owner);
void Class582Construct(Guest& g, u32 memory, u32 owner);
u32 Class582Create(Guest& g, u32 context, u32 owner);
u32 Class582CreateOver(Guest& g, u32 table, u32 context, u32 owner);
inline constexpr u32 kClass582Size = 16;

// The typed holders of Class155 (Class156) and of Class712 (Class713): 16
// bytes, +8 a flag byte, +12 the held object. The getters register under
// CoreAux with flags 0x10 exactly when bit 0 of the target class's flags is
// set; the copies take the flag byte and the held word from a source of the
// class (another source copies nothing, logged once).
u32 Class156GetType(Guest& g);
u32 Class156Create(Guest& g, u32 context, u32 owner);
u32 Class156DynamicCast(Guest& g, u32 object);
u32 Class156GetTypeThunk(Guest& g, u32 object);
u32 Class156CopyFrom(Guest& g, u32 object, u32 source);
u32 Class713GetType(Guest& g);
u32 Class713Construct(Guest& g, u32 memory, u32 owner, u8 flag);
u32 Class713Create(Guest& g, u32 context, u32 owner);
u32 Class713CreateOver(Guest& g, u32 table, u32 context, u32 owner);
u32 Class713DynamicCast(Guest& g, u32 object);
u32 Class713GetTypeThunk(Guest& g, u32 object);
u32 Class713CopyFrom(Guest& g, u32 object, u32 source);

// Class361 (88 bytes, under RootObject). Its constructor stores the object
// at +248 of the owner's parent when the owner and its parent are both
// Class363s. CreateSessionClass361 makes one with the current session's
// large heap allocator and attaches it to that heap (+5628); without a
// session, or without memory, it makes none and answers 0, and so do it and
// Class361's creator while Class361's table is not known. Class713's
// creator likewise.
inline constexpr u32 kClass361Size = 88;
u32 Class361GetType(Guest& g);
u32 Class361Construct(Guest& g, u32 object, u32 owner);
u32 Class361Create(Guest& g, u32 context, u32 owner);
u32 Class361CreateOver(Guest& g, u32 table, u32 context, u32 owner);
u32 CreateSessionClass361(Guest& g, u32 owner);
u32 Class361GetTypeThunk(Guest& g, u32 object);
// Bound at Class361DynamicCast and Class361CopyFrom (classes/routines.h):
// the checked cast (0 for a null object, without asking the getter) and the
// copy virtual (the members from +8 on through Class361's copy-assignment;
// a source of another class copies nothing, logged once).
u32 Class361DynamicCast(Guest& g, u32 object);
u32 Class361CopyFrom(Guest& g, u32 object, u32 source);

// The three forwarding methods of the save-data layer: (object, frame) handed
// on unchanged.
u32 ForwardGetAsClass155(Guest& g, u32 object, u32 frame);
u32 ForwardGetAsClass69(Guest& g, u32 object, u32 frame);
u32 ForwardGetClass284Entry(Guest& g, u32 object, u32 frame);

// Slot 9 of the game session: its destructor body, then the memory freed
// when bit 0 of the flags is set.
u32 GameSessionDeletingDestructor(Guest& g, u32 session, u32 flags);

}  // namespace corvale::guest::script::flow
