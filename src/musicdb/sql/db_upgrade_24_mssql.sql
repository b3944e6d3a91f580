SELECT * INTO temp FROM template_assignment;
DROP TABLE template_assignment;
CREATE TABLE template_assignment (
  station INT NOT NULL REFERENCES stations,
  subplaylist INT NOT NULL DEFAULT 0,
  condition NVARCHAR(255) NOT NULL DEFAULT 'Default',
  weekday INT NOT NULL,
  hour INT NOT NULL,
  template INT NOT NULL REFERENCES templates,
  PRIMARY KEY (station, subplaylist, condition, weekday, hour)
);
INSERT INTO template_assignment (station, subplaylist, weekday, hour, template)
  SELECT station, subplaylist, weekday, hour, template FROM temp;
DROP TABLE temp;

SELECT * INTO temp FROM musictemplate_assignment;
DROP TABLE musictemplate_assignment;
CREATE TABLE musictemplate_assignment (
  station INT NOT NULL REFERENCES stations,
  subplaylist INT NOT NULL DEFAULT 0,
  condition NVARCHAR(255) NOT NULL DEFAULT 'Default',
  weekday INT NOT NULL,
  hour INT NOT NULL,
  template INT NOT NULL REFERENCES musictemplates,
  PRIMARY KEY (station, subplaylist, condition, weekday, hour)
);
INSERT INTO musictemplate_assignment (station, subplaylist, weekday, hour, template)
  SELECT station, subplaylist, weekday, hour, template FROM temp;
DROP TABLE temp;

SELECT * INTO temp FROM transitiontemplate_assignment;
DROP TABLE transitiontemplate_assignment;
CREATE TABLE transitiontemplate_assignment (
  station INT NOT NULL REFERENCES stations,
  subplaylist INT NOT NULL DEFAULT 0,
  condition NVARCHAR(255) NOT NULL DEFAULT 'Default',
  weekday INT NOT NULL,
  hour INT NOT NULL,
  template INT NOT NULL REFERENCES transitiontemplates,
  PRIMARY KEY (station, subplaylist, condition, weekday, hour)
);
INSERT INTO transitiontemplate_assignment (station, subplaylist, weekday, hour, template)
  SELECT station, subplaylist, weekday, hour, template FROM temp;
DROP TABLE temp;

#FAILSAFE# ALTER TABLE playlist ADD starttime DATETIME DEFAULT NULL;
ALTER TABLE playlist ADD startposition REAL DEFAULT NULL, stoptime DATETIME DEFAULT NULL;

ALTER TABLE items ADD level_peak REAL, level_truepeak REAL, level_loudness REAL, options NVARCHAR(4000);
