// A page of a pane with tabs: it keeps its own edits and its own modified
// flag, and stores or drops them when the pane is applied or reset.
#pragma once

class ITabPage {
 public:
  virtual ~ITabPage() = default;
  virtual bool IsModified() = 0;
  // Stores the edits when modified; 1, or 0 when they could not be stored
  // (reported; the edits stay).
  virtual int Save() = 0;
  virtual int SetServer(void* server, int flags) = 0;
  virtual int Apply() = 0;
  // Reads the stored values again when modified; 1.
  virtual int Reset() = 0;
  virtual void Show(bool show) = 0;
};
