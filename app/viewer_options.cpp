#include "app/viewer_options.h"

namespace quillo {

TFigureStartOptions TViewerOptions::FigureStart() const {
  TFigureStartOptions start;
  start.Model = Model;
  start.DollFolder = DollFolder;
  start.RosPackagePath = RosPackagePath;
  return start;
}

TLiveSessionOptions TViewerOptions::SessionOptions() const {
  TLiveSessionOptions session;
  session.Port = Port;
  session.Record = Record;
  session.RecordOverwrite = RecordOverwrite;
  if (!Web.empty()) {
    session.Web.emplace();
    session.Web->Listen = Web;
    session.Web->Option = "--web";
  }
  return session;
}

bool TViewerOptions::DollAlone() const {
  return Model.Model.empty() && Model.Adds.empty() && Model.MotorMap.empty() && Play.empty() && Web.empty();
}

}  // namespace quillo
