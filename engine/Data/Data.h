// Module Data: stored objects, the container templates, the sort and search
// algorithms, the text tokenizer and the length-prefixed strings.
#pragma once

#include "engine/Base/Base.h"
#include "engine/Data/Archive.h"
#include "engine/Data/Containers.h"
#include "engine/Data/DataObject.h"
#include "engine/Data/Sort.h"
#include "engine/Data/Tokenizer.h"
#include "platform/IniFile.h"
#include "platform/StringList.h"
