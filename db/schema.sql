-- The six tables of the relay's configuration (SQLite). Texts are UTF-8.
-- ChannelState holds 0 (off) or 1 (on).

CREATE TABLE CamManufacturers (
  ManufacturerID INTEGER PRIMARY KEY,
  ManufacturerName TEXT DEFAULT ''
);

CREATE TABLE CamModels (
  CamModelID INTEGER PRIMARY KEY,
  CamModelName TEXT DEFAULT '',
  ManufacturerID INTEGER DEFAULT 0,
  Path TEXT DEFAULT '',
  DefaultPort INTEGER DEFAULT 80,
  DefaultUserName TEXT DEFAULT '',
  DefaultPassword TEXT DEFAULT '',
  MoveUpCommand TEXT DEFAULT '',
  MoveUpStopCommand TEXT DEFAULT '',
  MoveDownCommand TEXT DEFAULT '',
  MoveDownStopCommand TEXT DEFAULT '',
  MoveLeftCommand TEXT DEFAULT '',
  MoveLeftStopCommand TEXT DEFAULT '',
  MoveRightCommand TEXT DEFAULT '',
  MoveRightStopCommand TEXT DEFAULT '',
  MoveCenterCommand TEXT DEFAULT '',
  MoveXYCommand TEXT DEFAULT '',
  Preset1Command TEXT DEFAULT '',
  Preset2Command TEXT DEFAULT '',
  Preset3Command TEXT DEFAULT '',
  Preset4Command TEXT DEFAULT '',
  Preset5Command TEXT DEFAULT '',
  Preset6Command TEXT DEFAULT '',
  Preset7Command TEXT DEFAULT '',
  Preset8Command TEXT DEFAULT '',
  ZoomInCommand TEXT DEFAULT '',
  ZoomInStopCommand TEXT DEFAULT '',
  ZoomOutCommand TEXT DEFAULT '',
  ZoomOutStopCommand TEXT DEFAULT '',
  EnableOut1Command TEXT DEFAULT '',
  DisableOut1Command TEXT DEFAULT '',
  FocusNearCommand TEXT DEFAULT '',
  FocusFarCommand TEXT DEFAULT '',
  AutoFocusCommand TEXT DEFAULT '',
  IrisMoreCommand TEXT DEFAULT '',
  IrisLessCommand TEXT DEFAULT '',
  AutoIrisCommand TEXT DEFAULT '',
  Photo BLOB
);

CREATE TABLE Cams (
  CameraID INTEGER PRIMARY KEY AUTOINCREMENT,
  CameraName TEXT DEFAULT '',
  CameraHost TEXT DEFAULT '',
  CameraPort INTEGER DEFAULT 80,
  CameraPTZPort INTEGER DEFAULT 0,
  CameraPath TEXT DEFAULT '',
  CameraUserName TEXT DEFAULT '',
  CameraPassword TEXT DEFAULT '',
  CameraChannel INTEGER DEFAULT 1,
  CameraMoveLeftPath TEXT DEFAULT '',
  CameraMoveLeftStopPath TEXT DEFAULT '',
  CameraMoveRightPath TEXT DEFAULT '',
  CameraMoveRightStopPath TEXT DEFAULT '',
  CameraMoveUpPath TEXT DEFAULT '',
  CameraMoveUpStopPath TEXT DEFAULT '',
  CameraMoveDownPath TEXT DEFAULT '',
  CameraMoveDownStopPath TEXT DEFAULT '',
  CameraMoveToPath TEXT DEFAULT '',
  CameraZoomTelePath TEXT DEFAULT '',
  CameraZoomTeleStopPath TEXT DEFAULT '',
  CameraZoomWidePath TEXT DEFAULT '',
  CameraZoomWideStopPath TEXT DEFAULT '',
  CameraGotoPreset1Path TEXT DEFAULT '',
  CameraGotoPreset2Path TEXT DEFAULT '',
  CameraGotoPreset3Path TEXT DEFAULT '',
  CameraGotoPreset4Path TEXT DEFAULT '',
  CameraGotoPreset5Path TEXT DEFAULT '',
  CameraGotoPreset6Path TEXT DEFAULT '',
  CameraGotoPreset7Path TEXT DEFAULT '',
  CameraGotoPreset8Path TEXT DEFAULT ''
);

CREATE TABLE Channels (
  ChannelID INTEGER PRIMARY KEY,
  ChannelName TEXT DEFAULT '',
  ChannelMaxFPS INTEGER DEFAULT 30,
  ChannelState INTEGER DEFAULT 1
);

-- UserPassword holds a crypt(3) hash, never the password itself.
CREATE TABLE Users (
  UserID INTEGER PRIMARY KEY AUTOINCREMENT,
  UserName TEXT DEFAULT '',
  UserPassword TEXT DEFAULT '',
  UserLevel INTEGER DEFAULT 1
);

CREATE TABLE Settings (
  ServerPort INTEGER DEFAULT 8080,
  MJPEGPath TEXT DEFAULT '/mjpeg',
  JPEGPath TEXT DEFAULT '/jpeg'
);
