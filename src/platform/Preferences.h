#pragma once
// User defaults: one typed store per domain that every subsystem reads afresh
// when it needs a value. Values keep their exact type: a Boolean is never a
// number, an integer never a floating-point number. A change that can't be
// stored is kept in memory (written with the next change) and says why, in
// its own result, to failure observers and in status(); a change larger than
// the store may hold is refused.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace velkor {

class PreferenceValue {
 public:
  using Data = std::vector<uint8_t>;
  using Array = std::vector<PreferenceValue>;
  using Dictionary = std::map<std::string, PreferenceValue>;
  using Storage = std::variant<bool, int64_t, double, std::string, Data, Array, Dictionary>;

  enum class Kind { boolean, integer, real, string, data, array, dictionary };

  PreferenceValue(bool v) : v_(v) {}
  // Any integer that fits a signed 64-bit integer (not bool: see above).
  template <std::integral T>
  requires(!std::same_as<T, bool> && (std::is_signed_v<T> || sizeof(T) < sizeof(int64_t))) PreferenceValue(T v)
      : v_(static_cast<int64_t>(v)) {}
  PreferenceValue(double v) : v_(v) {}
  PreferenceValue(const char* v) : v_(std::string(v)) {}  // not a Boolean
  PreferenceValue(std::string v) : v_(std::move(v)) {}
  PreferenceValue(Data v) : v_(std::move(v)) {}
  PreferenceValue(Array v) : v_(std::move(v)) {}
  PreferenceValue(Dictionary v) : v_(std::move(v)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const Storage& storage() const { return v_; }
  template <typename T>
  const T* getIf() const {
    return std::get_if<T>(&v_);
  }

  friend bool operator==(const PreferenceValue&, const PreferenceValue&) = default;

 private:
  Storage v_;
};

// What a store could not do; the application shows it to the user.
enum class PreferencesProblem {
  none,
  setAside,        // the stored file was unreadable and has been moved aside; defaults in use
  keptUnreadable,  // the stored file is unreadable and could not be moved; defaults in use, nothing is written
  writeFailed,     // the last write failed; values live in memory only (fault tooLarge: the change was refused)
  // Some values could not be read and are left out; every other key is in use.
  // The file as it was is copied to setAsidePath before anything replaces it,
  // and those values are written back unchanged with every change.
  someValuesUnreadable,
  // The file was changed while the program runs into one it can't read (a
  // hand edit with a typo): the values in use stay as they were, and the file
  // is moved aside before the next change is written, never overwritten.
  editUnreadable,
};

// Why a stored file was unreadable.
// tooLarge: over the 4 MiB a settings file may have. linkRefused: a symbolic
// link that does not lead to a regular file of the user's (linkTarget names
// where it leads, when it leads anywhere).
enum class PreferencesFileFault { notRegular, foreignOwner, unreadable, corrupt, tooLarge, linkRefused };

// The largest settings file the store reads, and so the largest it writes.
inline constexpr std::size_t preferencesFileLimit = 4 * 1024 * 1024;

// Where a file that is not a settings file first goes wrong, for the user
// to find it in an editor: line and column from 1, the column in characters.
struct PreferencesFaultPlace {
  size_t line = 0;
  size_t column = 0;
  // The member whose value can't be read there; empty when the JSON itself
  // is broken there.
  std::string key;
  friend bool operator==(const PreferencesFaultPlace&, const PreferencesFaultPlace&) = default;
};

struct PreferencesStatus {
  PreferencesProblem problem = PreferencesProblem::none;
  std::optional<PreferencesFileFault> fault;
  std::string path;                         // the file concerned
  std::string setAsidePath;                 // where an unreadable file was moved
  int systemError = 0;                      // errno of the failing call, 0 when none
  std::vector<std::string> unreadableKeys;  // someValuesUnreadable: the keys left out, as far as readable
  std::string linkTarget;  // the file a link at `path` leads to (written through), or the refused link's target
  std::optional<PreferencesFaultPlace> faultPlace;  // fault corrupt: where, when the text was read
  // The store never writes the file (a simulated run's): nothing is moved aside by it.
  bool readOnly = false;
};

// What became of one set or remove. Not stored: `status` says why (its
// problem is writeFailed, or keptUnreadable while an unusable file blocks
// every write); the change stays in memory unless the fault is tooLarge.
struct PreferencesWrite {
  bool stored = true;
  PreferencesStatus status;
};

class Preferences {
 public:
  using Observer = std::function<void(const std::string& key)>;
  using ObserverToken = uint64_t;
  // Hears every change that could not be stored, on the thread that made it,
  // outside the store's lock.
  using FailureObserver = std::function<void(const std::string& key, const PreferencesWrite& write)>;

  virtual ~Preferences() = default;

  virtual const std::string& domain() const = 0;
  virtual std::optional<PreferenceValue> get(const std::string& key) const = 0;
  virtual PreferencesWrite set(const std::string& key, PreferenceValue value) = 0;
  virtual PreferencesWrite remove(const std::string& key) = 0;
  virtual std::map<std::string, PreferenceValue> snapshot() const = 0;
  // True when the stored file holds `key` with a value the store can't read:
  // get() answers none, and the value is kept in the file as it is.
  virtual bool unreadable(const std::string& key) const {
    (void)key;
    return false;
  }
  virtual ObserverToken addFailureObserver(FailureObserver observer) {
    (void)observer;
    return 0;
  }

  // Observers hear the key of every change (set to a different value, removal
  // of a present key, or a reload that changed it), on the thread that made the
  // change, after the store's lock is released.
  virtual ObserverToken addObserver(Observer observer) = 0;
  virtual void removeObserver(ObserverToken token) = 0;

  virtual PreferencesStatus status() const { return {}; }

  // Takes a change another program made to the stored values since the store
  // last read or wrote them, as the next write would before it goes on: for
  // a caller about to derive a write from what is stored. True when values
  // changed.
  virtual bool takeOutsideEdit() { return false; }

  // Changes a failed write kept in memory, written once more as the program
  // ends: `keys` names those still unsaved afterwards (none when there were
  // none or the write went through), `write` why.
  struct Unsaved {
    std::vector<std::string> keys;
    PreferencesWrite write;
  };
  virtual Unsaved writeUnsaved() { return {}; }
};

}  // namespace velkor
