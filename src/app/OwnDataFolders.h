#pragma once
// The program's folders under $XDG_DATA_HOME: what it keeps there (plugins,
// the records that let its clients reach it) is only the user's business, and
// a folder others may write lets them swap what the program loads or trusts.
#include <functional>
#include <string>

namespace velkor::OwnDataFolders {

// Narrows `dataFolder` and the folders of ours below it that exist to 0700
// when they are wider. A link, something that is not a folder, or a folder of
// another user is left as it is, with one line to `errorLine` each. Folders
// that do not exist are not made here; what uses them makes them.
void narrow(const std::string& dataFolder, const std::function<void(const std::string&)>& errorLine);

}  // namespace velkor::OwnDataFolders
