// The script object model's class rows: getters, casts, type virtuals,
// forwarders and creators of the script node, op and element classes.
#pragma once

#include "guest/kit/classes.h"
#include "guest/kit/kit.h"
#include "guest/script/classes/routines.h"
#include "guest/script/nodes/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::classes {

// Every getter of the node, op and element classes, parents before the
// classes under them; the static initialisers call each once.
inline constexpr u32 kScriptClassGetters[] = {
    AddressOf(guest::script::routine::Class278GetType),  // Class278 (the small typed classes)
    AddressOf(guest::script::routine::ClassAC34E4D9GetType),  // ClassAC34E4D9
    AddressOf(guest::script::routine::ClassAD48A8B4GetType),  // ClassAD48A8B4
    AddressOf(guest::script::routine::Class422CD051GetType),  // Class422CD051
    AddressOf(guest::script::routine::ClassB1D5EE4CGetType),  // ClassB1D5EE4C
    AddressOf(guest::script::routine::Class276GetType),  // Class276
    AddressOf(guest::script::routine::Class161GetType),
    AddressOf(guest::script::routine::Class425GetType),  // Class425 (unary element classes)
    AddressOf(guest::script::routine::Class388GetType),  // Class388
    AddressOf(guest::script::routine::Class293GetType),  // Class293
    AddressOf(guest::script::routine::Class452GetType),  // Class452 (by id)
    AddressOf(guest::script::routine::Class503GetType),  // Class503
    AddressOf(guest::script::routine::Class296GetType),  // Class296
    AddressOf(guest::script::routine::Class396GetType),  // Class396
    AddressOf(guest::script::routine::Class248GetType),  // Class248
    0x82178368,  // Class370
    AddressOf(guest::script::routine::Class479GetType),
    0x821AC440,  // Class242
    0x8217B878,  // Class495
    0x8217BD78,  // Class437
    0x821B3420,  // Class971FC82D
    0x821B6E60,  // Class648
    AddressOf(guest::script::classes::routine::Class767GetType),  // Class767 (by id)
    AddressOf(guest::script::classes::routine::Class480GetType),  // Class480 (node classes, by id)
    AddressOf(guest::script::classes::routine::Class358GetType),  // Class358
    AddressOf(guest::script::classes::routine::Class444GetType),  // Class444
    AddressOf(guest::script::classes::routine::Class110GetType),  // Class110
    0x821A59D8,  // Class233 (unary and op classes)
    AddressOf(guest::script::routine::Class163GetType),  // Class163
    AddressOf(guest::script::routine::Class291GetType),  // Class291
    0x821AEF28,  // Class424
    0x821B6F58,  // Class169
    AddressOf(guest::script::classes::routine::Class130GetType),  // Class130 (the small registered classes; by id but Class55D40D7C)
    AddressOf(guest::script::classes::routine::Class131GetType),  // Class131
    0x821D4078,  // Class55D40D7C
    AddressOf(guest::script::classes::routine::Class23CD4D67GetType),  // Class23CD4D67
    AddressOf(guest::script::classes::routine::ClassD0E6F5A4GetType),  // ClassD0E6F5A4
    AddressOf(guest::script::classes::routine::Class378GetType),  // Class378
    0x821DBB78,  // Class262
    0x821DC1C8,  // Class187
    0x821E3E90,  // Class48F2775F
    0x821F5B20,  // Class306
    0x821F5D30,  // Class518
    0x821FC528,  // Class341
    0x821FC648,  // Class41796
    0x821FC7A8,  // Class436
    0x821FD018,  // Class307
    0x821FD130,  // Class320
    0x821FE370,  // Class536
    0x821FE538,  // Class584
    0x821FE770,  // Class144
    0x821FE898,  // Class147
    0x821FE9C0,  // Class22AFBA7E
    0x821FEAF8,  // Class497
    0x821FECD8,  // Class50C2D799
    0x821FEE08,  // Class149
    0x821FEF30,  // Class145
    0x821FF150,  // Class735
    0x821FF280,  // ClassE180F55C
    0x821FF3B0,  // Class146
    0x821FF618,  // Class151
    0x821FF898,  // Class46AA2537
    0x821FF978,  // Class152
    0x821FFAA0,  // Class148
    0x82202828,  // Class104
    0x82202A38,  // Class136
    0x82202CE8,  // Class690
    0x82202DC8,  // Class723
    0x82203088,  // ClassC3E82354
    AddressOf(guest::script::routine::Class8CCAB06DGetType),  // Class8CCAB06D
    0x82203490,  // Class356
    0x82203618,  // Class355
    0x822036F8,  // Class521
    0x82203848,  // Class238
    0x82203C10,  // Class209
    AddressOf(guest::script::routine::Class182GetType),  // Class182
    AddressOf(guest::script::nodes::routine::Class301GetType),  // Class301
    0x82204090,  // Class137
    0x82204D20,  // Class166
    0x82205770,  // Class333
    0x82205948,  // Class533
    0x82205CF0,  // Class578
    0x82205E40,  // Class579
    0x82205F30,  // Class580
    0x82206210,  // Class534
    0x82206398,  // Class303
    0x82206490,  // Class302
    0x82206E18,  // Class515
    0x822072F0,  // Class715
    0x822091C0,  // Class379
    0x8220A6C8,  // ClassEF7F8415
    AddressOf(guest::script::classes::routine::Class9313D8A8GetType),  // Class9313D8A8
    0x8220C000,  // ClassE51B89D2
    0x8220D0D0,  // Class549
    0x8220E110,  // Class593
    0x8220E1E8,  // Class594
    0x8220E2C0,  // Class592
    0x8220E398,  // Class589
    0x8220E7C8,  // Class195
    0x8220E8E8,  // Class266
    0x8220E9C0,  // Class450
    0x8220EB38,  // Class342
    AddressOf(guest::script::classes::routine::Class263GetType),  // Class263
    0x8220ED48,  // Class328
    0x8220EE38,  // Class186
    0x8220EF50,  // Class393
    0x82210828,  // Class128
    0x82210970,  // Class345
    0x82210C90,  // Class125
    0x82210DC8,  // Class310
    0x822110F8,  // Class346
    0x82211318,  // Class220
    0x822113F0,  // Class329
    0x822114C8,  // ClassFD70105E
    0x822115A8,  // Class193
    0x82211680,  // Class268
    0x82211840,  // Class335
    0x82211918,  // Class192
    0x82211B10,  // Class267
    0x82211CD8,  // Class768
    0x82211EB8,  // Class507
    0x82211F90,  // Class332
    AddressOf(guest::script::classes::routine::Class270GetType),  // Class270
    0x82212198,  // Class472
    AddressOf(guest::script::classes::routine::ClassB85311E8GetType),  // ClassB85311E8
    0x822123A8,  // Class0B06E774
    0x82212618,  // Class283
    0x822127D8,  // ClassA5802ED7
    0x822128B8,  // Class285
    0x82212990,  // Class205
    0x82212A68,  // Class308
    0x82212B40,  // Class224
    0x82212C18,  // Class448
    0x82212CF0,  // Class796
    0x82212FA0,  // Class714
    0x82213228,  // Class113
    AddressOf(guest::script::classes::routine::Class586GetType),  // Class586
    AddressOf(guest::script::classes::routine::Class167GetType),  // Class167
    AddressOf(guest::script::classes::routine::Class251GetType),  // Class251
    AddressOf(guest::script::classes::routine::Class353GetType),  // Class353
    AddressOf(guest::script::classes::routine::ClassC9895DEFGetType),  // ClassC9895DEF
    AddressOf(guest::script::classes::routine::Class550GetType),  // Class550
    0x822156A8,  // Class455
    0x82215780,  // Class212
    AddressOf(guest::script::classes::routine::Class229GetType),  // Class229
    AddressOf(guest::script::classes::routine::Class213GetType),  // Class213
    AddressOf(guest::script::classes::routine::Class274GetType),  // Class274
    AddressOf(guest::script::classes::routine::Class211GetType),  // Class211
    0x82215FF8,  // Class344
    AddressOf(guest::script::classes::routine::Class590GetType),  // Class590
    AddressOf(guest::script::classes::routine::Class228GetType),  // Class228
    AddressOf(guest::script::classes::routine::Class271GetType),  // Class271
    AddressOf(guest::script::classes::routine::Class519GetType),  // Class519
    AddressOf(guest::script::classes::routine::Class164GetType),  // Class164
    AddressOf(guest::script::classes::routine::Class227GetType),  // Class227
    AddressOf(guest::script::classes::routine::Class364GetType),  // Class364
    AddressOf(guest::script::classes::routine::Class272GetType),  // Class272
    0x82216B88,  // Class311
    0x822171E8,  // Class456
    0x82217688,  // Class709
    0x82217798,  // Class520
    0x82217870,  // Class417
    0x82217988,  // Class527
    0x822180A0,  // Class219
    0x8221AA60,  // Class222
    0x8221ABE0,  // Class462
    0x8221AF40,  // Class175
    0x8221B040,  // Class135
    AddressOf(guest::script::routine::Class33D8C4B1GetType),  // Class33D8C4B1
    AddressOf(guest::script::classes::routine::Class363GetType),  // Class363
    0x8221B708,  // Class399
    AddressOf(guest::script::routine::Class155GetType),  // Class155
    AddressOf(guest::script::classes::routine::Class712GetType),  // Class712
    0x8221D6A0,  // Class718
    0x8221F6E0,  // Class4FDAC398
    0x82221D70,  // Class780
    0x822257E8,  // Class183
    0x82225910,  // Class360
    0x82225B18,  // Class522
    AddressOf(guest::script::routine::Class8942980CGetType),  // Class8942980C
    0x82226028,  // Class102
    0x82226298,  // Class493
    0x822264B0,  // Class218
    AddressOf(guest::script::classes::routine::Class7F6D0448GetType),  // Class7F6D0448
    0x82225C98,  // Class716
    0x82215048,  // Class470
};

}  // namespace corvale::guest::script::classes
