VBP[0]=336;
mo.verbp1=1;
#define sensor_tip_define
#define CT57K2_UN
//stp=10
switch(fz.tip){
case T57K2_UN:
mo.vnum = 1001;//! 
		  sm(900	,1100	,1071	,1037	,1036	,1035	,1039	,1025	,310	,320	,1110	,1070	,1029	,3		,1018 );//sm2
			sox(310  ,320  ,900  ,1025 );//sox2
			sn(10   ,11   ,12   ,13   ,14   ,15   ,16   ,17   ,18   ,19   ,20   ,21   ,22   ,23   ,24   ,25   );//sn2
			snx(10   ,11   ,12   ,13   ,14   ,15   ,16   ,17   ,18   ,19   ,20   ,21   ,22   ,23   ,24   ,25   );//snx2
		  sm(9,9);//sm1
  //stp=20
#ifdef SH_SIP
mo.usil = 3;//! 
#endif
//stp=30
fz.tip = T57K2_UN;//!  // t
