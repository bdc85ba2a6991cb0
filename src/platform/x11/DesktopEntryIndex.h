#pragma once
// The installed applications' desktop entries, for naming running X clients:
// an entry is found by its id (file name without ".desktop", sub-folders
// joined with '-') or by its StartupWMClass.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velkor {

struct DesktopEntry;

// One installed application as its desktop entry names it.
struct InstalledApplication {
  std::string id;    // "org.example.Editor"
  std::string path;  // the .desktop file
  std::string name;  // Name=
  std::optional<std::string> startupWMClass;
  std::optional<std::string> icon;  // Icon=: a theme icon name or an absolute path
};

class DesktopEntryIndex {
 public:
  // Reads every folder's *.desktop files. The first file with an id owns it,
  // as for the launcher: earlier folders win (the user's folder comes first,
  // as the XDG order says), and a hidden entry there hides the application.
  explicit DesktopEntryIndex(const std::vector<std::string>& applicationFolders);
  // The XDG application folders of this session's environment.
  static std::vector<std::string> standardFolders();

  std::optional<InstalledApplication> byId(const std::string& id) const;
  // Case-insensitive match of StartupWMClass.
  std::optional<InstalledApplication> byWMClass(const std::string& wmClass) const;
  // The usual order for an X client: _GTK_APPLICATION_ID, then WM_CLASS class
  // and instance against StartupWMClass, then the class or instance as an id.
  std::optional<InstalledApplication> match(const std::optional<std::string>& gtkApplicationId,
                                            const std::optional<std::string>& className,
                                            const std::optional<std::string>& instance) const;

  // The application a parsed entry describes; none when it is not an
  // application entry with a name, or is hidden.
  static std::optional<InstalledApplication> application(const DesktopEntry& entry, std::string id, std::string path);

 private:
  void scan(const std::string& folder, const std::string& prefix, int depth);
  std::set<std::string> claimed_;  // ids whose first file has been read
  std::map<std::string, InstalledApplication> byId_;
  std::map<std::string, std::string> byClass_;  // lowercased StartupWMClass → id
};

}  // namespace velkor
