// What a Subject notifies.
#pragma once

class Aspect;
class Subject;

class IObserver {
 public:
  virtual void Notify(Subject* subject, const Aspect& aspect) = 0;

 protected:
  ~IObserver() = default;
};
