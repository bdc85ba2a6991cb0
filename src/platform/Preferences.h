#pragma once
// User defaults: one typed store per domain that every subsystem reads afresh
// when it needs a value. Values keep their exact type: a Boolean is never a
// number, an integer never a floating-point number. Writes never fail for the
// caller; a store that can't persist keeps the value in memory and says so in
// status().
#include <concepts>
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
    requires(!std::same_as<T, bool> && (std::is_signed_v<T> || sizeof(T) < sizeof(int64_t)))
  PreferenceValue(T v) : v_(static_cast<int64_t>(v)) {}
  PreferenceValue(double v) : v_(v) {}
  PreferenceValue(const char* v) : v_(std::string(v)) {}  // not a Boolean
  PreferenceValue(std::string v) : v_(std::move(v)) {}
  PreferenceValue(Data v) : v_(std::move(v)) {}
  PreferenceValue(Array v) : v_(std::move(v)) {}
  PreferenceValue(Dictionary v) : v_(std::move(v)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const Storage& storage() const { return v_; }
  template <typename T>
  const T* getIf() const { return std::get_if<T>(&v_); }

  friend bool operator==(const PreferenceValue&, const PreferenceValue&) = default;

 private:
  Storage v_;
};

// What a store could not do; the application shows it to the user.
enum class PreferencesProblem {
  none,
  setAside,        // the stored file was unreadable and has been moved aside; defaults in use
  keptUnreadable,  // the stored file is unreadable and could not be moved; defaults in use, nothing is written
  writeFailed,     // the last write failed; values live in memory only
  // Some values could not be read and are left out; every other key is in use.
  // The file as it was is copied to setAsidePath before anything replaces it.
  someValuesUnreadable,
};

// Why a stored file was unreadable.
// tooLarge: over the 4 MiB a settings file may have.
enum class PreferencesFileFault { notRegular, foreignOwner, unreadable, corrupt, tooLarge };

struct PreferencesStatus {
  PreferencesProblem problem = PreferencesProblem::none;
  std::optional<PreferencesFileFault> fault;
  std::string path;          // the file concerned
  std::string setAsidePath;  // where an unreadable file was moved
  int systemError = 0;       // errno of the failing call, 0 when none
  std::vector<std::string> unreadableKeys;  // someValuesUnreadable: the keys left out, as far as readable
};

class Preferences {
 public:
  using Observer = std::function<void(const std::string& key)>;
  using ObserverToken = uint64_t;

  virtual ~Preferences() = default;

  virtual const std::string& domain() const = 0;
  virtual std::optional<PreferenceValue> get(const std::string& key) const = 0;
  virtual void set(const std::string& key, PreferenceValue value) = 0;
  virtual void remove(const std::string& key) = 0;
  virtual std::map<std::string, PreferenceValue> snapshot() const = 0;

  // Observers hear the key of every change (set to a different value, removal
  // of a present key, or a reload that changed it), on the thread that made the
  // change, after the store's lock is released.
  virtual ObserverToken addObserver(Observer observer) = 0;
  virtual void removeObserver(ObserverToken token) = 0;

  virtual PreferencesStatus status() const { return {}; }
};

}  // namespace velkor
