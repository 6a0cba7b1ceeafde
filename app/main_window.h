// The main window: the OpenGL view of the doll, the side panel with the
// doll's name (and the joint inspector, hidden unless asked for) and the
// bottom panel; the frame loop, the frame-rate caption and the motor link.
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Int_Input.H>

#include <array>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/doll_scene.h"
#include "app/doll_window_logic.h"
#include "app/error_throttle.h"
#include "app/frame_stats.h"
#include "app/motor_panel.h"
#include "app/motor_socket.h"
#include "doll/motor_datagram.h"
#include "doll/motor_map.h"
#include "doll/motor_recorder.h"

namespace quillo {

struct TViewerOptions {
  int Port = DefaultMotorPort;
  bool Dialogs = true;
  bool Inspector = false;
  TModelOptions Model;                 // --model, --add, --motor-map, --strict, --tolerate-missing-textures
  std::filesystem::path LaunchFolder;  // where screenshots go
  bool MotorPanel = false;             // the motor panel shown at start
  std::string Record;                  // a file that gets every motor message applied; empty: none
  bool RecordOverwrite = false;        // an existing Record file is replaced
  int MaxFps = 60;                     // the frame clock's cap; 0: as fast as the idle loop runs
  bool Stats = false;                  // a line of frame and latency figures on stderr each second
  std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();  // the process's start
  std::chrono::steady_clock::time_point MainEntered = Started;                       // main() began
};

class TFormZELK001;

// A box whose stored caption may hold CR LF line breaks: it draws them as
// line breaks (DrawnCaption) instead of the toolkit's ^M.
class TCaptionBox : public Fl_Box {
 public:
  using Fl_Box::Fl_Box;
  void draw() override;
};

// The OpenGL view: renders the scene, orbits on drags, F12 saves a screenshot.
class TGLViewWidget : public Fl_Gl_Window {
 public:
  TGLViewWidget(TFormZELK001& form, int x, int y, int w, int h);
  void draw() override;
  int handle(int event) override;
  // Saves the next frame drawn as quillo-N.png in the launch folder.
  void RequestScreenshot();
  // Draws and swaps, timed for the frame statistics.
  void flush() override;

 private:
  void SaveScreenshot();
  TFormZELK001& FForm;
  bool FScreenshotWanted = false;
};

class TFormZELK001 : public Fl_Double_Window {
 public:
  explicit TFormZELK001(const TViewerOptions& options);
  ~TFormZELK001() override;

  // Keys whichever control has the focus (unless it takes them itself, as a
  // text field takes letters): F12, Home, F, T, M, F1 or ?, Ctrl+Q (KeysHelp).
  int handle(int event) override;
  static const char* const KeysHelp;

  // The application's default error handler: the message on stderr and, unless
  // dialogs are off, in an alert; the program goes on.
  void ShowError(const std::exception& error);
  // Something on screen changed: the next frame clock step draws a frame.
  void Invalidate();
  // main() showed the window (for the start-up figures).
  void WindowShown() { FShown = std::chrono::steady_clock::now(); }
  // A frame was drawn and swapped between the two times.
  void FrameDrawn(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end);

  TDollScene Scene;
  TGLWorldViewer Viewer;
  TMotorMap MotorMap;  // bound to the loaded model
  // Why the window cannot be used (a motor map that does not fit the model);
  // empty when start-up went well enough to show the window.
  std::string StartError;
  TDollWindowLogic Logic{Scene};
  TViewerOptions Options;

  TGLViewWidget* View;
  Fl_Group* SidePanel;
  TCaptionBox* TitleLabel;
  Fl_Box* BoneNameLabel;                   // the inspector: the selected bone's name,
  Fl_Check_Button* SkeletonCheck;          // the skeleton overlay,
  Fl_Int_Input* BoneNumberEdit;            // the bone's number,
  std::array<Fl_Input*, 3> RotationEdits;  // its x, y and z rotation (top to bottom)
  Fl_Button* ApplyButton;                  // and the button that writes them back
  Fl_Group* BottomPanel;
  Fl_Box* FrameLabel;
  TMotorPanel* MotorPanel = nullptr;  // beside the side panel; the window widens to show it

  // Shows or hides the motor panel, widening or narrowing the window.
  void ShowMotorPanel(bool show);
  // Motor messages from the link or the panel, applied as one batch.
  void ApplyMotorMessages(std::span<const TMotorMessage> messages);

 private:
  void StartScene();
  void StepFrame();
  void ShowFrameRate();
  void MotorMessagesWaiting(int socket);
  void BoneNumberChanged();
  void ApplyClicked();
  void ShowJoint(const TJointView& view);
  void ShowKeys();
  void RequestFrame();
  static void FrameTimer(void* form);
  static void Tick(void* form);
  static void Readable(int socket, void* form);

  std::unique_ptr<TMotorSocket> FMotorSocket;
  std::chrono::steady_clock::time_point FLastStep;
  double FTime = 0;
  std::string FCaption = "FormZELK001";
  TErrorThrottle FErrors;
  std::vector<TMotorMessage> FBatch;
  bool FDirty = true;  // the screen is behind the scene
  bool FFrameRequested = false;
  std::chrono::steady_clock::time_point FNextFrame;  // the cap's earliest next frame
  TFrameStats FStats;
  bool FFirstFrameSaid = false;
  std::chrono::steady_clock::time_point FSceneLoaded, FShown;
  std::unique_ptr<TMotorRecorder> FRecorder;
  std::optional<TMotorMessage> FLastMessage;  // the link's latest, for the panel's status
  int FMessagesThisSecond = 0;
};

}  // namespace quillo
