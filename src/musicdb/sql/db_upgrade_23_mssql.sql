DECLARE @default NVARCHAR(256)
  SELECT @default = d.name FROM sys.default_constraints d
    JOIN sys.columns c ON c.object_id = d.parent_object_id AND c.column_id = d.parent_column_id
    WHERE d.parent_object_id = OBJECT_ID('playlist') AND c.name = 'starttime'
  IF @default IS NOT NULL EXEC('ALTER TABLE playlist DROP CONSTRAINT ' + @default);
ALTER TABLE playlist DROP COLUMN starttime;
ALTER TABLE playlist ADD state NVARCHAR(32) DEFAULT NULL, uniqueid NVARCHAR(255) DEFAULT NULL;

CREATE TABLE playlist_info (
  station INT NOT NULL REFERENCES stations,
  subplaylist INT NOT NULL DEFAULT 0,
  slot DATETIME NOT NULL,
  version INT,
  edit_user NVARCHAR(255),
  edit_computer NVARCHAR(255),
  edit_time DATETIME,
  duration REAL,
  has_underrun INT NOT NULL DEFAULT 0,
  has_error INT NOT NULL DEFAULT 0,
  PRIMARY KEY (station, subplaylist, slot)
);

DROP TABLE artistgroups;

ALTER TABLE playlistlog ADD playlist_uniqueid NVARCHAR(255), listeners_start INT, listeners_stop INT;
