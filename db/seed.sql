-- Reference data and first-start content (UTF-8), for every engine.
-- Each PHOTO:<name> between at-signs stands for the bytes of
-- photos/<name>.jpg, written as the engine's binary literal.
-- The root administrator and the demo camera's password are added by the
-- program at first start: no password is kept here.

INSERT INTO CamManufacturers (ManufacturerID, ManufacturerName) VALUES
  (1, 'Универсальные MJPEG-камеры'),
  (2, 'Axis'),
  (3, 'Foscam'),
  (4, 'Panasonic'),
  (5, 'Vivotek'),
  (6, 'D-Link'),
  (7, 'TRENDnet'),
  (8, 'Mobotix'),
  (9, 'Lumotra');

-- A generic camera that serves MJPEG at a path of the user's choice.
INSERT INTO CamModels (CamModelID, CamModelName, ManufacturerID, Path, DefaultPort, Photo)
VALUES (1, 'MJPEG-камера (общая)', 1, '/video.mjpg', 80, @PHOTO:generic@);

-- VAPIX: fixed cameras.
INSERT INTO CamModels (CamModelID, CamModelName, ManufacturerID, Path, DefaultPort, DefaultUserName, Photo)
VALUES (2, 'Axis, фиксированная (VAPIX)', 2, '/axis-cgi/mjpg/video.cgi', 80, 'root', @PHOTO:axis_fixed@);

-- VAPIX: PTZ cameras; continuous moves, stopped by a zero speed.
INSERT INTO CamModels (CamModelID, CamModelName, ManufacturerID, Path, DefaultPort, DefaultUserName,
  MoveUpCommand, MoveUpStopCommand, MoveDownCommand, MoveDownStopCommand,
  MoveLeftCommand, MoveLeftStopCommand, MoveRightCommand, MoveRightStopCommand,
  MoveCenterCommand, MoveXYCommand,
  Preset1Command, Preset2Command, Preset3Command, Preset4Command,
  Preset5Command, Preset6Command, Preset7Command, Preset8Command,
  ZoomInCommand, ZoomInStopCommand, ZoomOutCommand, ZoomOutStopCommand,
  FocusNearCommand, FocusFarCommand, AutoFocusCommand,
  IrisMoreCommand, IrisLessCommand, AutoIrisCommand, Photo)
VALUES (3, 'Axis, поворотная (VAPIX PTZ)', 2, '/axis-cgi/mjpg/video.cgi', 80, 'root',
  '/axis-cgi/com/ptz.cgi?continuouspantiltmove=0,50', '/axis-cgi/com/ptz.cgi?continuouspantiltmove=0,0',
  '/axis-cgi/com/ptz.cgi?continuouspantiltmove=0,-50', '/axis-cgi/com/ptz.cgi?continuouspantiltmove=0,0',
  '/axis-cgi/com/ptz.cgi?continuouspantiltmove=-50,0', '/axis-cgi/com/ptz.cgi?continuouspantiltmove=0,0',
  '/axis-cgi/com/ptz.cgi?continuouspantiltmove=50,0', '/axis-cgi/com/ptz.cgi?continuouspantiltmove=0,0',
  '/axis-cgi/com/ptz.cgi?move=home', '/axis-cgi/com/ptz.cgi?center={X},{Y}',
  '/axis-cgi/com/ptz.cgi?gotoserverpresetno=1', '/axis-cgi/com/ptz.cgi?gotoserverpresetno=2',
  '/axis-cgi/com/ptz.cgi?gotoserverpresetno=3', '/axis-cgi/com/ptz.cgi?gotoserverpresetno=4',
  '/axis-cgi/com/ptz.cgi?gotoserverpresetno=5', '/axis-cgi/com/ptz.cgi?gotoserverpresetno=6',
  '/axis-cgi/com/ptz.cgi?gotoserverpresetno=7', '/axis-cgi/com/ptz.cgi?gotoserverpresetno=8',
  '/axis-cgi/com/ptz.cgi?continuouszoommove=50', '/axis-cgi/com/ptz.cgi?continuouszoommove=0',
  '/axis-cgi/com/ptz.cgi?continuouszoommove=-50', '/axis-cgi/com/ptz.cgi?continuouszoommove=0',
  '/axis-cgi/com/ptz.cgi?rfocus=-2500', '/axis-cgi/com/ptz.cgi?rfocus=2500', '/axis-cgi/com/ptz.cgi?autofocus=on',
  '/axis-cgi/com/ptz.cgi?riris=250', '/axis-cgi/com/ptz.cgi?riris=-250', '/axis-cgi/com/ptz.cgi?autoiris=on',
  @PHOTO:axis_ptz@);

-- Foscam MJPEG series: decoder_control commands, each move with its stop.
INSERT INTO CamModels (CamModelID, CamModelName, ManufacturerID, Path, DefaultPort, DefaultUserName,
  MoveUpCommand, MoveUpStopCommand, MoveDownCommand, MoveDownStopCommand,
  MoveLeftCommand, MoveLeftStopCommand, MoveRightCommand, MoveRightStopCommand,
  MoveCenterCommand,
  Preset1Command, Preset2Command, Preset3Command, Preset4Command,
  Preset5Command, Preset6Command, Preset7Command, Preset8Command,
  EnableOut1Command, DisableOut1Command, Photo)
VALUES (4, 'Foscam FI8908W / FI8918W', 3, '/videostream.cgi', 80, 'admin',
  '/decoder_control.cgi?command=0', '/decoder_control.cgi?command=1',
  '/decoder_control.cgi?command=2', '/decoder_control.cgi?command=3',
  '/decoder_control.cgi?command=4', '/decoder_control.cgi?command=5',
  '/decoder_control.cgi?command=6', '/decoder_control.cgi?command=7',
  '/decoder_control.cgi?command=25',
  '/decoder_control.cgi?command=31', '/decoder_control.cgi?command=33',
  '/decoder_control.cgi?command=35', '/decoder_control.cgi?command=37',
  '/decoder_control.cgi?command=39', '/decoder_control.cgi?command=41',
  '/decoder_control.cgi?command=43', '/decoder_control.cgi?command=45',
  '/decoder_control.cgi?command=94', '/decoder_control.cgi?command=95',
  @PHOTO:foscam@);

-- Panasonic network cameras: step moves (no stop command needed).
INSERT INTO CamModels (CamModelID, CamModelName, ManufacturerID, Path, DefaultPort, DefaultUserName,
  MoveUpCommand, MoveDownCommand, MoveLeftCommand, MoveRightCommand, MoveCenterCommand,
  ZoomInCommand, ZoomOutCommand, Photo)
VALUES (5, 'Panasonic BB-HCM / BL-C', 4, '/nphMotionJpeg?Resolution=640x480&Quality=Standard', 80, 'admin',
  '/nphControlCamera?Direction=TiltUp', '/nphControlCamera?Direction=TiltDown',
  '/nphControlCamera?Direction=PanLeft', '/nphControlCamera?Direction=PanRight',
  '/nphControlCamera?Direction=HomePosition',
  '/nphControlCamera?Direction=ZoomTele', '/nphControlCamera?Direction=ZoomWide',
  @PHOTO:panasonic@);

-- Vivotek speed domes and PTZ cameras.
INSERT INTO CamModels (CamModelID, CamModelName, ManufacturerID, Path, DefaultPort, DefaultUserName,
  MoveUpCommand, MoveDownCommand, MoveLeftCommand, MoveRightCommand, MoveCenterCommand,
  ZoomInCommand, ZoomOutCommand, FocusNearCommand, FocusFarCommand, AutoFocusCommand, Photo)
VALUES (6, 'Vivotek PZ / SD', 5, '/video.mjpg', 80, 'root',
  '/cgi-bin/camctrl/camctrl.cgi?move=up', '/cgi-bin/camctrl/camctrl.cgi?move=down',
  '/cgi-bin/camctrl/camctrl.cgi?move=left', '/cgi-bin/camctrl/camctrl.cgi?move=right',
  '/cgi-bin/camctrl/camctrl.cgi?move=home',
  '/cgi-bin/camctrl/camctrl.cgi?zoom=tele', '/cgi-bin/camctrl/camctrl.cgi?zoom=wide',
  '/cgi-bin/camctrl/camctrl.cgi?focus=near', '/cgi-bin/camctrl/camctrl.cgi?focus=far',
  '/cgi-bin/camctrl/camctrl.cgi?focus=auto',
  @PHOTO:vivotek@);

INSERT INTO CamModels (CamModelID, CamModelName, ManufacturerID, Path, DefaultPort, DefaultUserName, Photo)
VALUES (7, 'D-Link DCS-930L / DCS-932L', 6, '/video/mjpg.cgi', 80, 'admin', @PHOTO:dlink@);

INSERT INTO CamModels (CamModelID, CamModelName, ManufacturerID, Path, DefaultPort, DefaultUserName, Photo)
VALUES (8, 'TRENDnet TV-IP110 / TV-IP121W', 7, '/cgi/mjpg/mjpeg.cgi', 80, 'admin', @PHOTO:trendnet@);

INSERT INTO CamModels (CamModelID, CamModelName, ManufacturerID, Path, DefaultPort, DefaultUserName, Photo)
VALUES (9, 'Mobotix M / Q', 8, '/cgi-bin/faststream.jpg?stream=full&fps=0', 80, 'admin', @PHOTO:mobotix@);

-- The demo camera program (lumotra-democam) of this project.
INSERT INTO CamModels (CamModelID, CamModelName, ManufacturerID, Path, DefaultPort, DefaultUserName,
  MoveUpCommand, MoveUpStopCommand, MoveDownCommand, MoveDownStopCommand,
  MoveLeftCommand, MoveLeftStopCommand, MoveRightCommand, MoveRightStopCommand,
  MoveCenterCommand, MoveXYCommand,
  Preset1Command, Preset2Command, Preset3Command, Preset4Command,
  Preset5Command, Preset6Command, Preset7Command, Preset8Command,
  ZoomInCommand, ZoomInStopCommand, ZoomOutCommand, ZoomOutStopCommand, Photo)
VALUES (10, 'Демо-камера', 9, '/video.mjpg', 8081, 'demo',
  '/ptz?move=up', '/ptz?move=upstop', '/ptz?move=down', '/ptz?move=downstop',
  '/ptz?move=left', '/ptz?move=leftstop', '/ptz?move=right', '/ptz?move=rightstop',
  '/ptz?move=home', '/ptz?move=to&x={X}&y={Y}',
  '/ptz?preset=1', '/ptz?preset=2', '/ptz?preset=3', '/ptz?preset=4',
  '/ptz?preset=5', '/ptz?preset=6', '/ptz?preset=7', '/ptz?preset=8',
  '/ptz?zoom=tele', '/ptz?zoom=telestop', '/ptz?zoom=wide', '/ptz?zoom=widestop',
  @PHOTO:demo@);

-- Channels 1-1024, named, 30 fps, on.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1024)
INSERT INTO Channels (ChannelID, ChannelName, ChannelMaxFPS, ChannelState)
SELECT i, 'Канал ' || i, 30, TRUE FROM n;

INSERT INTO Settings (ServerPort, MJPEGPath, JPEGPath) VALUES (8080, '/mjpeg', '/jpeg');

-- One demo camera on channel 1 (its password is set at first start).
INSERT INTO Cams (CameraName, CameraHost, CameraPort, CameraPTZPort, CameraPath, CameraUserName,
  CameraPassword, CameraChannel,
  CameraMoveLeftPath, CameraMoveLeftStopPath, CameraMoveRightPath, CameraMoveRightStopPath,
  CameraMoveUpPath, CameraMoveUpStopPath, CameraMoveDownPath, CameraMoveDownStopPath,
  CameraMoveToPath, CameraZoomTelePath, CameraZoomTeleStopPath, CameraZoomWidePath, CameraZoomWideStopPath,
  CameraGotoPreset1Path, CameraGotoPreset2Path, CameraGotoPreset3Path, CameraGotoPreset4Path,
  CameraGotoPreset5Path, CameraGotoPreset6Path, CameraGotoPreset7Path, CameraGotoPreset8Path)
VALUES ('Demo camera', '127.0.0.1', 8081, 8081, '/video.mjpg', 'demo', '', 1,
  '/ptz?move=left', '/ptz?move=leftstop', '/ptz?move=right', '/ptz?move=rightstop',
  '/ptz?move=up', '/ptz?move=upstop', '/ptz?move=down', '/ptz?move=downstop',
  '/ptz?move=to&x={X}&y={Y}', '/ptz?zoom=tele', '/ptz?zoom=telestop', '/ptz?zoom=wide', '/ptz?zoom=widestop',
  '/ptz?preset=1', '/ptz?preset=2', '/ptz?preset=3', '/ptz?preset=4',
  '/ptz?preset=5', '/ptz?preset=6', '/ptz?preset=7', '/ptz?preset=8');
