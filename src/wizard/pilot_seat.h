#pragma once
// What the unattended pilot sees of the wizard: the run record, the page on the screen, and the buttons a
// person presses. The pilot writes its choices into the record, has the pages show them, and presses the
// same buttons; it never reads or types into a control.
#include "app/run_record.h"

class PilotSeat {
 public:
  enum class Button {
    kNext,            // "İleri"
    kChooseFolder,    // "..." beside the install folder
    kChooseDataFile,  // "..." beside the data file
    kMakeDatabase,    // "Vt Oluştur"
  };
  virtual ~PilotSeat() = default;
  virtual app::RunRecord& Record() = 0;
  // The page on the screen: 0 welcome, 1 requirements, 2 location, 3 installing, 4 data, 5 finished.
  virtual int Page() const = 0;
  virtual bool WindowOpen() const = 0;
  // Renders the record on every page, after the pilot wrote choices into it.
  virtual void ShowRecord() = 0;
  // Presses the button as a person does: only when it is shown and enabled; false otherwise.
  virtual bool Press(Button button) = 0;
  virtual bool JavaInstalled() const = 0;
};
