// The scenario source of the scripts' tests and of their fuzz program: three
// sides (side 1 on turn, turn 7) with groups, a city of side 2 with a
// garrison, two other units and a civilian, a city without owner, a loose
// unit, three areas and two aliases, the active objective 20 of side 1
// whose given ID is the hero's, the quest 21 and the objective 22 not given,
// the turn-1 conversation 40 of side 1 and the inactive conversation 41.
// Unit prototype 1 is a hero, 2 a plain unit.
#pragma once

namespace scripttest {

inline constexpr const char* kScriptSource = R"([scenario]
on-turn 1
turn 7
[legend]
. 1 0
[map]
........
........
........
........
[players]
"Wilds" computer relations=-ee
"Blue" human relations=e-e
"Red" computer relations=ee-
[objects]
group 1 1 1 1@hero 2@guard label=blue
group 2 6 1 2@red1 2@red2 label=red
group 0 3 3 2@wolf
loose 2@loose
[city]
name "Keep"
label keep
owner 2
squares 4 0 2 1
entrance 4 1
rows 1
garrison 0 2@garrison
others 2@other 2@visitor
civilians 2@civilian
[city]
name "Hamlet"
label hamlet
squares 0 3 1 1
entrance 1 3
others 2@villager
[areas]
area 1 1 1 1 1
area 2 6 1 2 2
area 3 7 3 1 1
[variables]
alias Gold 7
alias Locality 9
set 7 40
[objective]
id 20
name "Hold"
player 1
state active
hero @hero
[objective]
id 21
name "The Ring"
type quest
[objective]
id 22
name "Scout"
player 2
[conversation]
id 40
name "Greeting"
trigger turn 1
players 1
page
| <1><TEXT>Welcome.<ENDTEXT>
[conversation]
id 41
name "Reminder"
trigger every-turn
players 1 2
inactive
page
| <0><TEXT>Later.<ENDTEXT>
)";

}  // namespace scripttest
