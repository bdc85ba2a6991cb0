#pragma once
// The system appearance. Changes arrive as a workspace notification.
namespace velkor {

enum class Appearance { light, dark };

class Theme {
 public:
  virtual ~Theme() = default;
  virtual Appearance appearance() const = 0;
};

}  // namespace velkor
